// The receive-error marks of PARMRK, taken out of the byte stream.
#include "lines/parmrk_decode.h"

#include "lines/line_backend.h"

namespace hosted {

void parmrk_decode(ParmrkState& state, const uint8_t* in, size_t n, std::vector<MarkedByte>& out) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = in[i];
    switch (state.marked) {
      case 0:
        if (b == 0xFF) state.marked = 1;
        else out.push_back({b, 0});
        break;
      case 1:
        if (b == 0x00) {
          state.marked = 2;
          break;
        }
        // 0xFF 0xFF is one 0xFF. Anything else after 0xFF is no mark the
        // kernel makes: both bytes are kept as they came.
        out.push_back({0xFF, 0});
        state.marked = 0;
        if (b != 0xFF) out.push_back({b, 0});
        break;
      default:
        out.push_back(b == 0x00 ? MarkedByte{0x00, LINE_BREAK} : MarkedByte{b, LINE_PARITY});
        state.marked = 0;
        break;
    }
  }
}

uint8_t marked_error_kind(uint32_t framing_rise, uint32_t parity_rise) {
  return framing_rise > 0 && parity_rise == 0 ? LINE_FRAMING : LINE_PARITY;
}

}  // namespace hosted
