// How far a time the monitor wrote may be from the time a test measured.
// The plain build is held to what the monitor promises; a sanitizer build
// runs several times slower beside every other test, so its scheduling
// delays alone can pass the promise, and it is there to find memory faults.
#pragma once

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__)
constexpr double time_tolerance_s = 0.015;
#else
constexpr double time_tolerance_s = 0.005;
#endif

}  // namespace testing_support
