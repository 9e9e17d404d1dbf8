// The time file beside a capture: when the bytes of the capture came off the
// line. Text, one record a line: "OFFSET SECONDS.MICROSECONDS", the offset of
// a byte in the capture file and the calendar time (Unix epoch, UTC) at
// which it arrived. Lines starting with "#" are comments; the first names
// the capture, the program and its version, and the start time in ISO 8601
// UTC. A record is written for the first byte, for every byte that arrived
// GAP_US or more after the byte before it, and for the first byte that
// arrived RECORD_EVERY_US or more after the last record, so that message
// boundaries carry exact times and every byte's time can be interpolated.
#pragma once
#include <cstddef>
#include <cstdint>

#include "monitor/capture_stream.h"

constexpr uint64_t GAP_US = 5000;
constexpr uint64_t RECORD_EVERY_US = 100000;
// The latest records whose place in the file is kept, so that a capture cut
// short by a failed write can have its time file cut to match: more than
// the records of the bytes a capture holds unwritten (half a second's).
constexpr unsigned TIME_RECORDS_KEPT = 1024;

struct TimeRecordAt {
  uint64_t offset;    // the record's byte in the capture
  uint64_t position;  // where the record's line begins in the time file
};

struct TimeFile {
  CaptureStream out;
  uint64_t last_byte_us;    // the latest arrival among the capture's bytes (clock_us clock)
  uint64_t last_record_us;  // arrival of the byte of the latest record
  bool any;                 // a byte has been noted
  uint64_t last_written_us; // the calendar time of the latest record written
  TimeRecordAt kept[TIME_RECORDS_KEPT];
  uint32_t kept_count;      // records in kept, the newest at kept_next - 1
  uint32_t kept_next;
};

// Notes the record for the capture's byte at offset, its line put at
// position of the time file.
void time_keep_record(TimeFile& t, uint64_t offset, uint64_t position);
// Where to cut the time file of a capture cut to capture_length: the line of
// its first record for a byte past the cut, or file_length when none is.
uint64_t time_cut_position(const TimeFile& t, uint64_t capture_length, uint64_t file_length);

// The first line: "# capture NAME, PROGRAM VERSION, started ISO-TIME" with
// the time given as microseconds since the Unix epoch. Control bytes of the
// name are shown as "?". Returns the length (out is always terminated).
size_t time_header(const char* capture, const char* program, const char* version, uint64_t calendar_us,
                   char* out, size_t room);

// "1970-01-01T00:00:00.000000Z" for microseconds since the epoch; out holds 28.
void iso_utc(uint64_t calendar_us, char* out);

// One record line for a byte at offset that arrived at calendar_us.
size_t time_record(uint64_t offset, uint64_t calendar_us, char* out, size_t room);

// time_wants_record for a byte that may start a record or move the latest
// arrival on.
bool time_note_byte(TimeFile& t, uint64_t arrival_us);

// Whether the byte at arrival_us (clock_us clock) needs a record, by the
// rules above; notes the byte either way. Asked for every byte captured:
// most bytes arrived with the byte before them (one read gives its bytes
// one time) and no later than the latest arrival, long enough after the
// latest record, so they need no record and change nothing; that answer
// is two compares here.
inline bool time_wants_record(TimeFile& t, uint64_t arrival_us) {
  if (t.any && arrival_us <= t.last_byte_us && arrival_us < t.last_record_us + RECORD_EVERY_US) return false;
  return time_note_byte(t, arrival_us);
}
