// The wall clock, in UTC, as the unattended monitor writes it into its
// messages, its file names and its events.
#pragma once
#include <cstdint>
#include <string>

namespace hosted {

// Microseconds since the Unix epoch.
uint64_t wall_clock_us();
// "2026-12-24T13:00:00.123Z": milliseconds, as messages carry them.
std::string utc_text(uint64_t unix_us);
// "20261224T130000Z": seconds, as file names carry them.
std::string utc_stamp(uint64_t unix_us);

}  // namespace hosted
