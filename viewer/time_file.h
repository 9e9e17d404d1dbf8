// The time file beside a capture: which byte of the capture arrived when.
// Text, one record a line: "OFFSET SECONDS.MICROSECONDS", the decimal byte
// offset in the capture and the Unix time (UTC) with exactly six fraction
// digits; lines starting with "#" are comments. Records rise in offset; a
// byte takes the time of the record at or before it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace viewer {

// Reads one line (without its line end; a trailing CR is allowed) as a
// record: true with the offset and the time in microseconds since 1970, or
// false for a comment, an empty line or a damaged one.
bool parse_time_line(const char* text, size_t length, uint64_t* offset, int64_t* micros);

}  // namespace viewer
