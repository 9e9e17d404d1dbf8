// Converting runs of printable bytes into screen cells, many bytes at a time:
// the bulk of a text capture, where most of a load's time goes. The
// conversion is defined here so that it is inlined into the loader's loop.
// With SSE2 sixteen bytes are tested and converted together; elsewhere byte
// by byte. Either way the result is the byte as character and its port's
// colour as attribute.
#pragma once
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace reference_store {

constexpr int RUN_WIDTH = 16;

// The attribute of a printable byte by its tag byte, in the cell's high byte,
// and the attributes of ports 0 to 3 repeated over sixteen bytes.
extern uint16_t printable_tag_high[256];
alignas(16) extern uint8_t printable_port_attr[4][RUN_WIDTH];

// Sets the attributes of printable bytes for ports 0 to 3.
void set_printable_colours(const uint16_t colours[4]);

inline bool is_printable(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

#if defined(__SSE2__)

// Bit k set when data[k] is not printable, for sixteen bytes.
inline unsigned unprintable_mask(const uint8_t* data) {
  __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  // Signed compares: bytes from 0x80 on are negative and fail the first.
  __m128i good = _mm_and_si128(_mm_cmpgt_epi8(d, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(d, _mm_set1_epi8(0x7F)));
  return ~static_cast<unsigned>(_mm_movemask_epi8(good)) & 0xFFFFu;
}

// Sixteen cells from sixteen bytes and their tags (tags may be null), whatever
// the bytes are; the caller takes the printable ones.
inline void convert_sixteen(uint16_t* out, const uint8_t* data, const uint8_t* tags) {
  __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  __m128i attr = _mm_load_si128(reinterpret_cast<const __m128i*>(printable_port_attr[0]));
  if (tags != nullptr) {
    __m128i port = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tags)), _mm_set1_epi8('0'));
    __m128i valid = _mm_and_si128(_mm_cmpgt_epi8(port, _mm_set1_epi8(-1)), _mm_cmplt_epi8(port, _mm_set1_epi8(4)));
    port = _mm_and_si128(port, valid);
    for (int p = 1; p < 4; ++p) {
      __m128i is = _mm_cmpeq_epi8(port, _mm_set1_epi8(static_cast<char>(p)));
      __m128i colour = _mm_load_si128(reinterpret_cast<const __m128i*>(printable_port_attr[p]));
      attr = _mm_or_si128(_mm_andnot_si128(is, attr), _mm_and_si128(is, colour));
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(d, attr));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(d, attr));
}

#else

inline unsigned unprintable_mask(const uint8_t* data) {
  unsigned mask = 0;
  for (int k = 0; k < RUN_WIDTH; ++k) mask |= is_printable(data[k]) ? 0u : 1u << k;
  return mask;
}

inline void convert_sixteen(uint16_t* out, const uint8_t* data, const uint8_t* tags) {
  for (int k = 0; k < RUN_WIDTH; ++k)
    out[k] = static_cast<uint16_t>((tags ? printable_tag_high[tags[k]] : printable_tag_high[0]) | data[k]);
}

#endif

}  // namespace reference_store
