// Time file lines and the rule that decides which bytes get a record.
#include "monitor/time_file.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/time_text.h"

void iso_utc(uint64_t calendar_us, char* out) { iso_utc_text(calendar_us, 6, out, 28); }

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
  char when[32];
  epoch_seconds_text(calendar_us, when, sizeof when);
  int length = std::snprintf(out, room, "%" PRIu64 " %s\n", offset, when);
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

void time_keep_record(TimeFile& t, uint64_t offset, uint64_t position) {
  t.kept[t.kept_next] = TimeRecordAt{offset, position};
  t.kept_next = (t.kept_next + 1) % TIME_RECORDS_KEPT;
  if (t.kept_count < TIME_RECORDS_KEPT) ++t.kept_count;
}

uint64_t time_cut_position(const TimeFile& t, uint64_t capture_length, uint64_t file_length) {
  uint64_t cut = file_length;
  // From the newest back: records rise with their offsets.
  for (uint32_t i = 0; i < t.kept_count; ++i) {
    const TimeRecordAt& r = t.kept[(t.kept_next + TIME_RECORDS_KEPT - 1 - i) % TIME_RECORDS_KEPT];
    if (r.offset < capture_length) break;
    cut = r.position;
  }
  return cut;
}
