// The times of a capture's bytes: the records of its time file in a table
// that grows as the file does, and the local-time texts shown for them.
#include "viewer/capture_times.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dir_search.h"
#include "viewer/line_store.h"
#include "viewer/tag_name.h"
#include "viewer/time_file.h"

namespace viewer {

namespace {

// Keeps a table of offset and time pairs, read from a text file that may still be growing, and
// answers lookups in both directions. load_times opens the file and hands over to take_new_times,
// which parses whole lines and passes them to add_record; time_file_bytes remembers where the next
// call resumes. The lookups by byte rest on the table being ordered by offset. The formatting and
// parsing functions convert between microseconds and local time.
constexpr size_t LONGEST_TIME_LINE = 200;

// Offsets in the table never fall, because record_before searches it by halving. A record with a
// smaller offset is dropped but still counts as handled; an equal offset is kept. False means the
// table could not grow, and the old table then stays in use unchanged.
bool add_record(LineStore* store, uint64_t offset, int64_t micros) {
  if (store->time_count > 0 && offset < store->times[store->time_count - 1].offset) return true;  // out of order
  if (store->time_count == store->time_room) {
    int64_t room = store->time_room == 0 ? 1024 : store->time_room * 2;
    auto* grown = static_cast<TimeRecord*>(std::realloc(store->times, static_cast<size_t>(room) * sizeof(TimeRecord)));
    if (grown == nullptr) return false;
    store->times = grown;
    store->time_room = room;
  }
  store->times[store->time_count++] = TimeRecord{offset, micros};
  return true;
}

// The last record at or before an offset, or -1.
int64_t record_before(const LineStore* store, uint64_t offset) {
  // Among equal offsets the last record wins, since a hit moves lo past it and the search goes on.
  // With offsets 0, 100, 100, 250 and a wanted offset of 100, found goes to 1, then 2, and 250
  // ends the search.
  int64_t lo = 0, hi = store->time_count - 1, found = -1;
  while (lo <= hi) {
    int64_t mid = lo + (hi - lo) / 2;
    if (store->times[mid].offset <= offset) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

bool local_parts(int64_t micros, struct tm* out) {
  time_t seconds = static_cast<time_t>(micros / 1000000);
  // localtime returns storage that a later call overwrites, so the caller gets a copy.
  struct tm* t = std::localtime(&seconds);
  if (t == nullptr) return false;
  *out = *t;
  return true;
}

}  // namespace

void load_times(LineStore* store, const char* capture_name) {
  char name[PATH_SIZE + 4];
  char reason[64];
  // The first name that opens ends the loop. If none does, time_file stays null and take_new_times
  // returns at once.
  for (int choice = 0; choice < COMPANION_CHOICES && store->time_file == nullptr; ++choice) {
    if (!companion_choice(capture_name, choice, "TIM", name, sizeof name)) continue;
    store->time_file = open_for_reads(name, reason, sizeof reason);
  }
  take_new_times(store);
}

// Complete lines only: a line still being written is read once its line end
// has arrived. A line too long to be a record is skipped whole.
bool take_new_times(LineStore* store) {
  if (store->time_file == nullptr) return false;
  int64_t before = store->time_count;
  char block[8192];
  char line[LONGEST_TIME_LINE];
  size_t held = 0;
  bool overlong = false;
  uint64_t at = store->time_file_bytes;
  for (;;) {
    size_t got = read_at(store->time_file, at, block, sizeof block);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      char c = block[i];
      if (c != '\n') {
        // A line of exactly 200 characters still fits; the next character marks it overlong, and
        // the rest is passed over up to the line end.
        if (held < sizeof line) line[held++] = c; else overlong = true;
        continue;
      }
      uint64_t offset;
      int64_t micros;
      if (!overlong && parse_time_line(line, held, &offset, &micros) && !add_record(store, offset, micros)) return true;
      // The position moves only once a line has been dealt with, so a partial last line, or a
      // record the table had no room for, is read again by the next call.
      store->time_file_bytes = at + i + 1;
      held = 0;
      overlong = false;
    }
    at += got;
  }
  return store->time_count != before;
}

void free_times(LineStore* store) {
  if (store->time_file != nullptr) std::fclose(store->time_file);
  std::free(store->times);
  store->time_file = nullptr;
  store->times = nullptr;
  store->time_count = store->time_room = 0;
  store->time_file_bytes = 0;
}

bool time_of_byte(const LineStore* store, uint64_t offset, int64_t* micros) {
  int64_t r = record_before(store, offset);
  if (r < 0) return false;
  *micros = store->times[r].micros;
  return true;
}

// Scans from the front because the table is ordered by offset only; nothing makes the times rise,
// so halving could miss the first match.
bool byte_at_time(const LineStore* store, int64_t micros, uint64_t* offset) {
  for (int64_t r = 0; r < store->time_count; ++r)
    if (store->times[r].micros >= micros) {
      *offset = store->times[r].offset;
      return true;
    }
  return false;
}

void format_line_time(const LineStore* store, uint64_t offset, char out[TIME_CELLS + 1]) {
  int64_t micros;
  struct tm t;
  if (!time_of_byte(store, offset, &micros) || !local_parts(micros, &t)) {
    std::snprintf(out, TIME_CELLS + 1, "%*s", TIME_CELLS, "");
    return;
  }
  char text[64];
  // The milliseconds are what is left after whole seconds: 1234567 microseconds give 234567, then
  // 234.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d ", t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100,
                static_cast<int>(micros % 1000000 / 1000));
  std::memcpy(out, text, TIME_CELLS);
  out[TIME_CELLS] = '\0';
}

void format_full_time(int64_t micros, char out[24]) {
  struct tm t;
  if (!local_parts(micros, &t)) {
    std::snprintf(out, 24, "%23s", "");
    return;
  }
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", (t.tm_year + 1900) % 10000,
                (t.tm_mon + 1) % 100, t.tm_mday % 100, t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100,
                static_cast<int>(micros % 1000000 / 1000));
  std::memcpy(out, text, 23);
  out[23] = '\0';
}

bool parse_local_time(const char* text, int64_t day_micros, int64_t* micros) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0, used = 0;
  struct tm t {};
  // %n stores how many characters were read and is not counted in the result, so six means that
  // all date and time fields were found.
  if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) == 6) {
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
  } else if (std::sscanf(text, "%2d:%2d:%2d%n", &hour, &minute, &second, &used) == 3) {
    if (!local_parts(day_micros, &t)) return false;
  } else {
    return false;
  }
  const char* rest = text + used;
  if (rest[0] == '.') {
    int digits = 0;
    for (++rest; *rest >= '0' && *rest <= '9'; ++rest, ++digits)
      if (digits < 3) milli = milli * 10 + (*rest - '0');
    // Short fractions are scaled up: ".5" reads as 5 with one digit and becomes 500. Digits after
    // the third were already ignored.
    for (; digits < 3 && digits > 0; ++digits) milli *= 10;
  }
  while (*rest == ' ') ++rest;
  if (*rest != '\0' || month < 0 || month > 12 || hour > 23 || minute > 59 || second > 60) return false;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // Lets mktime work out daylight saving itself; the flag copied from day_micros may not hold for
  // another hour of that day.
  t.tm_isdst = -1;
  time_t when = std::mktime(&t);
  if (when == static_cast<time_t>(-1)) return false;
  *micros = static_cast<int64_t>(when) * 1000000 + milli * 1000;
  return true;
}

}  // namespace viewer
