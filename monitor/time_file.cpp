// Time file lines and the rule that decides which bytes get a record.
#include "monitor/time_file.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civil_from_days(int64_t days, int* year, unsigned* month, unsigned* day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(days - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*month <= 2 ? 1 : 0));
}

}  // namespace

void iso_utc(uint64_t calendar_us, char* out) {
  uint64_t seconds = calendar_us / 1000000;
  unsigned micro = static_cast<unsigned>(calendar_us % 1000000);
  int year;
  unsigned month, day;
  civil_from_days(static_cast<int64_t>(seconds / 86400), &year, &month, &day);
  unsigned in_day = static_cast<unsigned>(seconds % 86400);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u.%06uZ", year % 10000, month % 100, day % 100,
                in_day / 3600, in_day / 60 % 60, in_day % 60, micro);
  std::memcpy(out, text, 27);
  out[27] = '\0';
}

size_t time_header(const char* capture, const char* program, const char* version, uint64_t calendar_us,
                   char* out, size_t room) {
  if (room == 0) return 0;
  char name[256];
  size_t n = 0;
  for (const char* c = capture; *c && n + 1 < sizeof name; ++c)
    name[n++] = static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F ? '?' : *c;
  name[n] = '\0';
  char when[28];
  iso_utc(calendar_us, when);
  int length = std::snprintf(out, room, "# capture %s, %s %s, started %s\n", name, program, version, when);
  if (length < 0) length = 0;
  return static_cast<size_t>(length) < room ? static_cast<size_t>(length) : room - 1;
}

size_t time_record(uint64_t offset, uint64_t calendar_us, char* out, size_t room) {
  int length = std::snprintf(out, room, "%" PRIu64 " %" PRIu64 ".%06u\n", offset, calendar_us / 1000000,
                             static_cast<unsigned>(calendar_us % 1000000));
  if (length < 0 || room == 0) return 0;
  return static_cast<size_t>(length) < room ? static_cast<size_t>(length) : room - 1;
}

bool time_note_byte(TimeFile& t, uint64_t arrival_us) {
  // Arrival times of the merged capture's bytes step back and forth from one
  // port to the next, by as much as a line's backlog when lines run fast; a
  // gap is a byte 5 ms after the latest arrival so far, so that stepping
  // back to a port and forward again is no gap.
  bool record = !t.any || (arrival_us > t.last_byte_us && arrival_us - t.last_byte_us >= GAP_US) ||
                (arrival_us > t.last_record_us && arrival_us - t.last_record_us >= RECORD_EVERY_US);
  t.any = true;
  if (arrival_us > t.last_byte_us) t.last_byte_us = arrival_us;
  if (record) t.last_record_us = arrival_us;
  return record;
}
