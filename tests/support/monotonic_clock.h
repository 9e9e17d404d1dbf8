// The system's monotonic clock in microseconds, read directly: for tests
// that check the machine's own readings against it, or wait without making
// the machine read its clock.
#pragma once
#include <time.h>

#include <cstdint>

namespace testing_support {

inline uint64_t monotonic_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace testing_support
