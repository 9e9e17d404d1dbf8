// The devices fitted to the machine put themselves back to power-on state:
// each registers its own reset, once, and machine_reset() runs them all
// before it clears the I/O space and the participants. The core thus knows
// no device by name; a new device model adds its reset beside its own code.
#pragma once

namespace hosted {

using DeviceReset = void (*)();

// Adds reset to those machine_reset() runs (in the order registered). Safe
// from a static initialiser of any file: the table is constant-initialised.
// Registering the same function again is a no-op.
void register_device_reset(DeviceReset reset);

// Runs every registered reset.
void reset_devices();

}  // namespace hosted
