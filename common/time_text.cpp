// The time texts: a civil date from a day count (proleptic Gregorian
// calendar), then fixed-width fields.
#include "common/time_text.h"

#include <cinttypes>
#include <cstdio>

namespace {

// Days since 1970-01-01 to a civil date.
void civil_from_days(int64_t days, int* year, unsigned* month, unsigned* day) {
  // Counts from 0000-03-01 instead: with years starting in March, the leap day falls at a year's
  // end. Day 0 becomes 719468, giving era 4, doe 135080, yoe 369, doy 306 and mp 10: 1 January
  // 1970.
  days += 719468;
  // An era is 400 years, 146097 days. The subtraction makes the division round down for negative
  // days, keeping doe within 0 to 146096.
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(days - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March as 0; five months from March hold 153 days.
  unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*month <= 2 ? 1 : 0));
}

// snprintf returns the length the whole text would need; this turns it into the length actually
// stored, 0 on an error or without room.
size_t clipped(int length, size_t room) {
  if (length < 0 || room == 0) return 0;
  return static_cast<size_t>(length) < room ? static_cast<size_t>(length) : room - 1;
}

}  // namespace

UtcFields utc_fields(uint64_t unix_us) {
  UtcFields f{};
  uint64_t seconds = unix_us / 1000000;
  f.micro = static_cast<unsigned>(unix_us % 1000000);
  civil_from_days(static_cast<int64_t>(seconds / 86400), &f.year, &f.month, &f.day);
  unsigned in_day = static_cast<unsigned>(seconds % 86400);
  f.hour = in_day / 3600;
  f.minute = in_day / 60 % 60;
  f.second = in_day % 60;
  return f;
}

size_t iso_utc_text(uint64_t unix_us, int fraction_digits, char* out, size_t room) {
  if (fraction_digits < 0) fraction_digits = 0;
  if (fraction_digits > 6) fraction_digits = 6;
  UtcFields f = utc_fields(unix_us);
  unsigned fraction = f.micro;
  // Cuts digits off without rounding, so 999999 with three digits gives 999 and never carries into
  // the seconds.
  for (int d = 6; d > fraction_digits; --d) fraction /= 10;
  int length;
  if (fraction_digits == 0)
    length = std::snprintf(out, room, "%04d-%02u-%02uT%02u:%02u:%02uZ", f.year % 10000, f.month, f.day, f.hour,
                           f.minute, f.second);
  else
    length = std::snprintf(out, room, "%04d-%02u-%02uT%02u:%02u:%02u.%0*uZ", f.year % 10000, f.month, f.day,
                           f.hour, f.minute, f.second, fraction_digits, fraction);
  return clipped(length, room);
}

size_t epoch_seconds_text(uint64_t unix_us, char* out, size_t room) {
  int length = std::snprintf(out, room, "%" PRIu64 ".%06u", unix_us / 1000000, static_cast<unsigned>(unix_us % 1000000));
  return clipped(length, room);
}
