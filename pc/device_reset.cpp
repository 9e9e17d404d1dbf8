// The table of device resets: a fixed one, filled before main() by the
// devices' own static registrars, so it needs no construction of its own.
#include "pc/device_reset.h"

#include <cstdlib>

namespace hosted {
namespace {

constexpr int MAX_DEVICE_RESETS = 16;
constinit DeviceReset resets[MAX_DEVICE_RESETS] = {};
constinit int reset_count = 0;

}  // namespace

void register_device_reset(DeviceReset reset) {
  for (int i = 0; i < reset_count; ++i)
    if (resets[i] == reset) return;
  // More device models than slots is a fault of the build, found at start.
  if (reset_count == MAX_DEVICE_RESETS) std::abort();
  resets[reset_count++] = reset;
}

void reset_devices() {
  for (int i = 0; i < reset_count; ++i) resets[i]();
}

}  // namespace hosted
