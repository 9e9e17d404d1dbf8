// The wall clock in UTC.
#include "pc/wall_clock.h"

#include <time.h>

#include <cstdio>

namespace hosted {
namespace {

tm utc_fields(uint64_t unix_us) {
  time_t seconds = static_cast<time_t>(unix_us / 1000000u);
  tm fields{};
  gmtime_r(&seconds, &fields);
  return fields;
}

}  // namespace

uint64_t wall_clock_us() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

std::string utc_text(uint64_t unix_us) {
  tm f = utc_fields(unix_us);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03uZ", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday,
                f.tm_hour, f.tm_min, f.tm_sec, static_cast<unsigned>(unix_us / 1000u % 1000u));
  return text;
}

std::string utc_stamp(uint64_t unix_us) {
  tm f = utc_fields(unix_us);
  char text[96];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
                f.tm_min, f.tm_sec);
  return text;
}

}  // namespace hosted
