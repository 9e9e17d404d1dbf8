// Reading one line of a time file.
#include "viewer/time_file.h"

namespace viewer {

namespace {

// The latest time taken: the last second of the year 9999.
constexpr uint64_t LAST_SECOND = 253402300799u;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits from i on as a number not above limit; false when there are none
// or the number is too large.
bool read_number(const char* text, size_t length, size_t& i, uint64_t limit, uint64_t* value) {
  size_t start = i;
  uint64_t v = 0;
  for (; i < length && is_digit(text[i]); ++i) {
    uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (v > (limit - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return i > start;
}

}  // namespace

bool parse_time_line(const char* text, size_t length, uint64_t* offset, int64_t* micros) {
  if (length > 0 && text[length - 1] == '\r') --length;
  if (length == 0 || text[0] == '#') return false;
  size_t i = 0;
  uint64_t at = 0, seconds = 0, fraction = 0;
  if (!read_number(text, length, i, UINT64_MAX >> 4, &at)) return false;
  size_t gap = i;
  while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i == gap) return false;
  if (!read_number(text, length, i, LAST_SECOND, &seconds)) return false;
  if (i >= length || text[i] != '.') return false;
  size_t digits = ++i;
  if (!read_number(text, length, i, 999999, &fraction) || i - digits != 6) return false;
  while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i != length) return false;
  *offset = at;
  *micros = static_cast<int64_t>(seconds * 1000000 + fraction);
  return true;
}

}  // namespace viewer
