// How far a time the monitor wrote may be from the time a test measured.
// On a quiet machine the monitor keeps within 2 ms; while many tests run at
// once its reads of a line can come several milliseconds late, and the
// sanitizer build runs slower still, so the tests allow for that.
#pragma once

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__)
constexpr double time_tolerance_s = 0.020;
#else
constexpr double time_tolerance_s = 0.015;
#endif

}  // namespace testing_support
