// Which cells of a screen row changed, found by comparing the row with what
// the terminal shows eight bytes (four cells) at a time, and the runs of
// cells a frame writes for them.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace hosted {

static_assert(std::endian::native == std::endian::little, "cell k of a word is its 16-bit lane k");

constexpr int ROW_CELLS = 80;
constexpr int ROW_BYTES = 2 * ROW_CELLS;  // code and attribute per cell
constexpr int ROW_WORDS = ROW_BYTES / 8;

// Unchanged cells between two changed ones that are written again rather
// than moved over: a cursor move costs about as many bytes.
constexpr int RUN_GAP = 4;

inline uint64_t row_word(const uint8_t* row, int w) {
  uint64_t v;
  std::memcpy(&v, row + 8 * w, sizeof v);
  return v;
}

// Whether two rows of cells differ anywhere: rows that differ mostly do so
// in their first word; rows alike are compared sixteen bytes a step.
inline bool rows_differ(const uint8_t* a, const uint8_t* b) {
  if (row_word(a, 0) != row_word(b, 0)) return true;
  typedef uint64_t Pair __attribute__((vector_size(16)));
  Pair d = {0, 0};
#pragma GCC unroll 10
  for (int k = 0; k < ROW_BYTES / 16; ++k) {
    Pair x, y;
    std::memcpy(&x, a + 16 * k, sizeof x);
    std::memcpy(&y, b + 16 * k, sizeof y);
    d |= x ^ y;
  }
  return (d[0] | d[1]) != 0;
}

// The cells of two rows that differ.
int cells_differing(const uint8_t* a, const uint8_t* b);

// One bit per cell of a row, cell c at bit c.
struct CellMask {
  uint64_t low = 0;   // cells 0 to 63
  uint64_t high = 0;  // cells 64 to 79 in its lowest bits

  bool empty() const { return (low | high) == 0; }
  // The first cell from col on whose bit is set (clear); ROW_CELLS for none.
  int next_set(int col) const { return next_of(low, high, col); }
  int next_clear(int col) const { return next_of(~low, ~high, col); }

 private:
  static int next_of(uint64_t low, uint64_t high, int col) {
    if (col < 64) {
      uint64_t v = low & (~0ull << col);
      if (v) return std::countr_zero(v);
      col = 64;
    }
    uint64_t v = col < ROW_CELLS ? high & (~0ull << (col - 64)) : 0;
    int c = v ? 64 + std::countr_zero(v) : ROW_CELLS;
    return c < ROW_CELLS ? c : ROW_CELLS;
  }
};

// The cells of now that differ from was: sixteen cells a step where the
// processor compares sixteen bytes at once, four a word otherwise (and the
// word by word form kept for the tests to compare with).
CellMask differing_cells(const uint8_t* now, const uint8_t* was);
CellMask differing_cells_by_words(const uint8_t* now, const uint8_t* was);
// Every cell of a row (one whose content on the terminal is not known).
inline CellMask every_cell() { return CellMask{~0ull, (1ull << (ROW_CELLS - 64)) - 1}; }

// Calls fn(col, count) for each run of the marked cells, in order: marked
// cells with at most RUN_GAP unmarked ones between them share a run.
template <typename Fn>
void for_each_run(const CellMask& marked, Fn fn) {
  for (int col = marked.next_set(0); col < ROW_CELLS;) {
    int end = marked.next_clear(col);
    int next = marked.next_set(end);
    while (next < ROW_CELLS && next - end <= RUN_GAP) {
      end = marked.next_clear(next);
      next = marked.next_set(end);
    }
    fn(col, end - col);
    col = next;
  }
}

}  // namespace hosted
