// Times as the files and messages write them, from microseconds since the
// Unix epoch (UTC). One place for each format, used by the programs and the
// hosted layer alike; no time zone, no C library calendar.
#pragma once
#include <cstddef>
#include <cstdint>

// The calendar fields of a time in UTC.
struct UtcFields {
  int year;
  unsigned month, day;              // 1-based
  unsigned hour, minute, second;
  unsigned micro;                   // 0 to 999999
};
UtcFields utc_fields(uint64_t unix_us);

// "2026-12-24T13:00:00.123456Z" with fraction_digits (0 to 6) digits of the
// second; without the dot for 0. The year is taken modulo 10000. Returns
// the length; out is always terminated (room at least 28 holds every form).
size_t iso_utc_text(uint64_t unix_us, int fraction_digits, char* out, size_t room);

// "1767225600.000005": whole seconds, a dot and six digits. Returns the
// length; out is always terminated.
size_t epoch_seconds_text(uint64_t unix_us, char* out, size_t room);
