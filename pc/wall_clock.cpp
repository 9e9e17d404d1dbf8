// The wall clock in UTC.
#include "pc/wall_clock.h"

#include <time.h>

#include <cstdio>

#include "common/time_text.h"

namespace hosted {

uint64_t wall_clock_us() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

std::string utc_text(uint64_t unix_us) {
  char text[32];
  iso_utc_text(unix_us, 3, text, sizeof text);
  return text;
}

std::string utc_stamp(uint64_t unix_us) {
  UtcFields f = utc_fields(unix_us);
  char text[96];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02u%02u%02uZ", f.year, f.month, f.day, f.hour, f.minute, f.second);
  return text;
}

}  // namespace hosted
