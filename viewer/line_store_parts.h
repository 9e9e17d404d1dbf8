// What the files of the line store share among themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "viewer/line_store.h"

namespace viewer {

constexpr size_t READ_BUFFER_BYTES = size_t{1} << 18;

// Opens a regular file for read_at (see open_regular_file). The stream is
// unbuffered: every read comes from the file as it is now, which matters
// for a file that the monitor still writes or starts afresh.
std::FILE* open_for_reads(const char* name, char* reason, size_t reason_size);
// Reads up to n bytes from an offset; how many were read.
size_t read_at(std::FILE* file, uint64_t offset, void* buffer, size_t n);
// Room for more index marks, as the budget allows; false when there is none.
bool grow_marks(LineStore* store);
// The index empty again, for the capture's bytes from the start.
void restart_index(LineStore* store);
// line_count from what is indexed, in the current view; view_top_no kept
// within it.
void update_line_count(LineStore* store);

}  // namespace viewer
