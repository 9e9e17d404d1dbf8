// The vector table behind get_vector() and set_vector()
// (platform/interrupts.h), and its power-on contents.
#pragma once

namespace hosted {

// Every vector to a handler that does nothing, but the interrupt
// controllers' (0x08 to 0x0F, 0x70 to 0x77) to one that only ends the
// interrupt, as a PC's start-up code leaves them.
void reset_vectors();

}  // namespace hosted
