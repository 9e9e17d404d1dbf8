// Changed cells of a row, four cells a word.
#include "terminal/changed_cells.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hosted {
namespace {

constexpr uint64_t LANE_LOW_BITS = 0x7FFF7FFF7FFF7FFFull;

// Bit 15 of each 16-bit lane of x that is not zero, every other bit clear.
uint64_t lane_tops(uint64_t x) { return (((x & LANE_LOW_BITS) + LANE_LOW_BITS) | x) & ~LANE_LOW_BITS; }

// The lanes of x that are not zero, counted: the multiplication adds the
// four lanes' bits (after the shift) up in the top lane.
int nonzero_lane_count(uint64_t x) { return static_cast<int>(((lane_tops(x) >> 15) * 0x0001000100010001ull) >> 48); }

// Sixteen cells from word w on, bit k set where cell k differs: the lane
// tops of the four words, shifted to bit cell % 4 * 16 + cell / 4 * 4, are
// moved by the multiplication to bits 45 to 60 in cell order, every product
// landing on a bit of its own.
uint64_t sixteen_differing(const uint8_t* now, const uint8_t* was, int w) {
  uint64_t tops = 0;
  for (int k = 0; k < 4; ++k) tops |= lane_tops(row_word(now, w + k) ^ row_word(was, w + k)) >> (15 - 4 * k);
  return ((tops * 0x0000200040008001ull) >> 45) & 0xFFFF;
}

}  // namespace

int cells_differing(const uint8_t* a, const uint8_t* b) {
  int n = 0;
  for (int w = 0; w < ROW_WORDS; ++w) n += nonzero_lane_count(row_word(a, w) ^ row_word(b, w));
  return n;
}

CellMask differing_cells_by_words(const uint8_t* now, const uint8_t* was) {
  CellMask m;
  for (int g = 0; g < 4; ++g) m.low |= sixteen_differing(now, was, 4 * g) << (16 * g);
  m.high = sixteen_differing(now, was, 16);
  return m;
}

CellMask differing_cells(const uint8_t* now, const uint8_t* was) {
#if defined(__SSE2__)
  // Sixteen cells a step: their 16-bit lanes compared, the results packed
  // to a byte per cell and gathered to a bit per cell.
  uint64_t same[5];
  for (int g = 0; g < 5; ++g) {
    auto load = [&](const uint8_t* row, int half) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 32 * g + 16 * half));
    };
    __m128i first = _mm_cmpeq_epi16(load(now, 0), load(was, 0));
    __m128i second = _mm_cmpeq_epi16(load(now, 1), load(was, 1));
    same[g] = static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(first, second)));
  }
  CellMask m;
  m.low = ~(same[0] | same[1] << 16 | same[2] << 32 | same[3] << 48);
  m.high = ~same[4] & 0xFFFF;
  return m;
#else
  return differing_cells_by_words(now, was);
#endif
}

}  // namespace hosted
