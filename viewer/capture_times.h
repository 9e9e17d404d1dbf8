// The times of a capture's bytes, from its time file: read when the capture
// is loaded and as the file grows, looked up per byte, and shown.
#pragma once
#include <cstdint>

#include "viewer/line_store.h"

namespace viewer {

// Opens the time file of a capture (the names of its tag file with "TIM" in
// place of "MRG") and reads its records; no time file is no times.
void load_times(LineStore* store, const char* capture_name);
// Reads the records appended to the time file; true when there were any.
bool take_new_times(LineStore* store);
void free_times(LineStore* store);

// The time of the byte at an offset: the record at or before it. False when
// the capture has no times or the byte comes before the first record.
bool time_of_byte(const LineStore* store, uint64_t offset, int64_t* micros);
// The offset of the first byte at or after a time; false when none is.
bool byte_at_time(const LineStore* store, int64_t micros, uint64_t* offset);

// "HH:MM:SS.mmm " in local time for the byte at an offset, 13 characters;
// spaces when it has no time.
void format_line_time(const LineStore* store, uint64_t offset, char out[TIME_CELLS + 1]);
// "YYYY-MM-DD HH:MM:SS.mmm" in local time, 23 characters.
void format_full_time(int64_t micros, char out[24]);
// Reads "YYYY-MM-DD HH:MM:SS[.mmm]" or "HH:MM:SS[.mmm]" (on the day of
// day_micros) as local time; false when the text is not such a time.
bool parse_local_time(const char* text, int64_t day_micros, int64_t* micros);

}  // namespace viewer
