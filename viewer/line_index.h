// The index of a store: where every 128th line starts, found by adding up
// the cells of the capture's bytes, and the mapping between bytes, cells and
// lines that it gives.
#pragma once
#include <cstdint>
#include <cstdio>

#include "viewer/line_store.h"

namespace viewer {

// Indexes up to max_bytes more of the capture; true when the index is
// complete.
bool index_capture(LineStore* store, uint64_t max_bytes);

// The cell of the byte at an offset (its first cell), counted from 0, and
// the 1-based line of a byte.
uint64_t cell_of_byte(const LineStore* store, uint64_t offset);
int32_t line_of_byte(const LineStore* store, uint64_t offset);

// The offset of the byte that the first cell of a 1-based line shows.
uint64_t byte_of_line(const LineStore* store, int32_t line);

// For the store's own files: room for more index marks, as the budget
// allows (false when there is none); the index empty again, for the
// capture's bytes from the start; line_count from what is indexed, in the
// current view, with view_top_no kept within it.
bool grow_marks(LineStore* store);
void restart_index(LineStore* store);
void update_line_count(LineStore* store);

}  // namespace viewer
