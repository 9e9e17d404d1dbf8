// How far a time the monitor wrote may be from the time a test measured.
// The monitor keeps within 2 ms of a line's read; the test's own reading of
// when it sent comes on top. The tests that use this run alone (suites named
// *Timing), so that other tests do not load the machine meanwhile.
#pragma once

namespace testing_support {

constexpr double time_tolerance_s = 0.005;

}  // namespace testing_support
