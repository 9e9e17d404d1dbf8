// The index of a store: where every 128th line starts, found by adding up
// the cells of the capture's bytes, and the mapping between bytes, cells and
// lines that it gives.
#include <cstring>

#include "common/screen.h"
#include "platform/memory.h"
#include "viewer/byte_cells.h"
#include "viewer/line_store.h"
#include "viewer/line_index.h"
#include "viewer/viewer_config.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace viewer {

// Divides a capture into lines of fixed width by counting the screen cells of its bytes, keeping a
// mark only at every MARK_LINES-th line. index_capture advances in portions and continues from
// indexed_bytes and indexed_cells, calling grow_marks when the table is full. cell_of_byte starts
// at the nearest mark and counts on from there. The marks hold for one line_width only, so a new
// width needs restart_index first. A budget of 0 here means that it has not been asked for yet.
uint64_t line_memory_budget = 0;

namespace {

// Cells of n bytes. Sixteen printable bytes at a time take one test.
uint64_t sum_widths(const uint8_t* p, size_t n) {
  // Reads byte_width, so prepare_byte_cells has to have run; the functions that call this see to
  // it.
  uint64_t sum = 0;
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // The comparisons are signed, so bytes from 0x80 up count as negative and fail the first one.
    // What passes is 0x20 to 0x7E, one cell each.
    __m128i good = _mm_and_si128(_mm_cmpgt_epi8(d, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(d, _mm_set1_epi8(0x7F)));
    if (_mm_movemask_epi8(good) == 0xFFFF) {
      sum += 16;
      continue;
    }
    unsigned a = 0, b = 0;
    for (int k = 0; k < 16; k += 2) {
      a += byte_width[p[i + k]];
      b += byte_width[p[i + k + 1]];
    }
    sum += a + b;
  }
#endif
  for (; i < n; ++i) sum += byte_width[p[i]];
  return sum;
}

}  // namespace

bool grow_marks(LineStore* store) {
  if (line_memory_budget == 0) line_memory_budget = memory_for_data();
  int64_t room = store->mark_room == 0 ? 512 : store->mark_room * 2;
  uint64_t bytes = static_cast<uint64_t>(room) * sizeof(uint64_t);
  // The table is cut to what the budget holds: 1024 marks need 8192 bytes, so a budget of 6000
  // gives 750. If that is no more than the present room, there is no growth.
  if (bytes > line_memory_budget) {
    room = static_cast<int64_t>(line_memory_budget / sizeof(uint64_t));
    bytes = static_cast<uint64_t>(room) * sizeof(uint64_t);
  }
  if (room <= store->mark_room) return false;
  auto* marks = static_cast<uint64_t*>(allocate_data(bytes));
  if (marks == nullptr) return false;
  if (store->marks != nullptr) {
    std::memcpy(marks, store->marks, static_cast<size_t>(store->mark_count) * sizeof(uint64_t));
    // The release needs the size the old table was allocated with, so it comes before mark_room
    // changes.
    release_data(store->marks, static_cast<uint64_t>(store->mark_room) * sizeof(uint64_t));
  }
  store->marks = marks;
  store->mark_room = room;
  return true;
}

namespace {

// The cell where a marked line begins: with 128 lines to a mark and 80 cells to a line, mark 3
// stands for cell 30720.
uint64_t mark_cell(const LineStore* store, int64_t m) {
  return static_cast<uint64_t>(m) * MARK_LINES * static_cast<uint64_t>(store->line_width);
}

// The last mark whose byte is at or before the offset.
int64_t mark_before(const LineStore* store, uint64_t offset) {
  int64_t lo = 0, hi = store->mark_count - 1;
  while (lo < hi) {
    // Rounding up keeps the loop moving: with lo 0 and hi 1, rounding down would give 0 again and
    // again. The low three bits of a mark are not part of its offset, hence the shift.
    int64_t mid = (lo + hi + 1) / 2;
    if ((store->marks[mid] >> 3) <= offset) lo = mid; else hi = mid - 1;
  }
  return lo;
}

}  // namespace

void update_line_count(LineStore* store) {
  if (!store->loaded) return;
  uint64_t lines;
  if (store->hex_view) {
    lines = (store->data_size + HEX_BYTES - 1) / HEX_BYTES;
  } else {
    uint64_t width = static_cast<uint64_t>(store->line_width);
    // Rounds up, so a partly filled last line counts: 81 cells at width 80 make 2 lines. The hex
    // view counts from data_size and does not wait for the index.
    lines = (store->indexed_cells + width - 1) / width;
  }
  if (lines < 1) lines = 1;
  if (lines > INT32_MAX) lines = INT32_MAX;
  store->line_count = static_cast<int32_t>(lines);
  if (store->view_top_no > store->line_count) store->view_top_no = store->line_count;
  if (store->view_top_no < 1) store->view_top_no = 1;
}

// The table and its room are kept for reuse. line_count stays as it was until update_line_count
// runs.
void restart_index(LineStore* store) {
  store->mark_count = 0;
  store->indexed_bytes = 0;
  store->indexed_cells = 0;
  store->complete = store->data_size == 0;
  store->stopped = false;
}

bool index_capture(LineStore* store, uint64_t max_bytes) {
  if (!store->loaded || store->data_file == nullptr) return true;
  if (store->complete || store->stopped) return true;
  prepare_byte_cells();
  const uint64_t mark_step = static_cast<uint64_t>(MARK_LINES) * static_cast<uint64_t>(store->line_width);
  // The cell at which the next mark is due; it follows from the number of marks, so a later call
  // resumes without extra state.
  uint64_t target = mark_cell(store, store->mark_count);
  uint64_t cell = store->indexed_cells;
  while (max_bytes > 0 && store->indexed_bytes < store->data_size) {
    uint64_t want = store->data_size - store->indexed_bytes;
    if (want > READ_BUFFER_BYTES) want = READ_BUFFER_BYTES;
    if (want > max_bytes) want = max_bytes;
    size_t got = read_at(store->data_file, store->indexed_bytes, store->read_buffer, static_cast<size_t>(want));
    if (got == 0) {  // the file is shorter than it was
      store->data_size = store->indexed_bytes;
      break;
    }
    const uint8_t* p = store->read_buffer;
    size_t i = 0;
    while (i < got) {
      // Bytes that surely end before the next mark's cell are only added up.
      uint64_t safe = (target - cell) / LONGEST_TEXT;
      if (safe > 0) {
        size_t k = safe < got - i ? static_cast<size_t>(safe) : got - i;
        cell += sum_widths(p + i, k);
        i += k;
        continue;
      }
      uint8_t w = byte_width[p[i]];
      // True for the byte that covers the target cell. A byte ending exactly before it gives
      // equality, and the mark then goes to a later byte.
      if (cell + w > target) {
        if (store->mark_count == store->mark_room && !grow_marks(store)) {
          // No room to index further: the lines before this one are kept.
          put_text(23 * 80, viewer_config.border1, "Error - out of memory for new line");
          put_text(23 * 80, viewer_config.border1, "Error adding character");
          uint64_t skip = target - cell;
          // The index ends exactly at the target cell. A byte that straddles it counts as indexed,
          // so that its cells on the last kept line can still be shown.
          store->indexed_bytes += i + (skip > 0 ? 1 : 0);
          store->indexed_cells = target;
          store->stopped = true;
          store->complete = true;
          update_line_count(store);
          return true;
        }
        // The low three bits tell how many cells of the byte belong to the line before. Byte 5000,
        // two cells wide from cell 10239, with target 10240, is stored as 40000 plus 1.
        store->marks[store->mark_count++] = (store->indexed_bytes + i) << 3 | (target - cell);
        target += mark_step;
      }
      cell += w;
      ++i;
    }
    store->indexed_bytes += got;
    store->indexed_cells = cell;
    max_bytes -= got < max_bytes ? got : max_bytes;
  }
  store->complete = store->indexed_bytes >= store->data_size;
  update_line_count(store);
  return store->complete;
}

uint64_t cell_of_byte(const LineStore* store, uint64_t offset) {
  if (store->mark_count == 0) return 0;
  // An offset at or past the indexed end gives the end cell, which lets highlight_match ask for
  // the byte after a match.
  if (offset >= store->indexed_bytes) return store->indexed_cells;
  prepare_byte_cells();
  int64_t m = mark_before(store, offset);
  uint64_t at = store->marks[m] >> 3;
  // Steps back from the marked line's first cell to the first cell of the marked byte: 10240 less
  // 1 is 10239.
  uint64_t cell = mark_cell(store, m) - (store->marks[m] & 7);
  uint8_t buffer[4096];
  while (at < offset) {
    uint64_t want = offset - at < sizeof buffer ? offset - at : sizeof buffer;
    size_t got = read_at(store->data_file, at, buffer, static_cast<size_t>(want));
    if (got == 0) break;
    cell += sum_widths(buffer, got);
    at += got;
  }
  return cell;
}

int32_t line_of_byte(const LineStore* store, uint64_t offset) {
  if (!store->loaded) return 0;
  uint64_t line = store->hex_view ? offset / HEX_BYTES : cell_of_byte(store, offset) / static_cast<uint64_t>(store->line_width);
  line += 1;
  if (line > static_cast<uint64_t>(store->line_count)) line = static_cast<uint64_t>(store->line_count);
  return static_cast<int32_t>(line);
}

uint64_t byte_of_line(const LineStore* store, int32_t line) {
  if (!store->loaded || line < 1) return 0;
  if (store->hex_view) return static_cast<uint64_t>(line - 1) * HEX_BYTES;
  // The line is built just to learn its first byte, since marks exist only for some lines.
  TextLine one;
  if (build_lines(store, line, 1, &one) == 0) return 0;
  return one.first_byte;
}

}  // namespace viewer
