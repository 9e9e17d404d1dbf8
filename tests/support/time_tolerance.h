// How far a time the monitor wrote may be from the time a test measured on
// the real clock. The monitor keeps within 2 ms of a line's read, and its
// exact time-record rules are proved on the machine's virtual clock; what a
// test on the real clock can hold to, beside as many busy processes as the
// machine has cores, is ten times the monitor's own few milliseconds or
// 100 ms, whichever is larger.
#pragma once

namespace testing_support {

constexpr double time_tolerance_s = 0.100;

}  // namespace testing_support
