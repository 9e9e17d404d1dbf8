// The colour tables of the printable-run conversion.
#include "tests/support/reference_printable_runs.h"

namespace reference_store {

uint16_t printable_tag_high[256];
alignas(16) uint8_t printable_port_attr[4][RUN_WIDTH];

void set_printable_colours(const uint16_t colours[4]) {
  for (int t = 0; t < 256; ++t) {
    // A tag outside '0' to '3' takes port 0's colour; tag '2' with colour 0x1E becomes 0x1E00,
    // ready to be combined with a character.
    int port = t >= '0' && t <= '3' ? t - '0' : 0;
    printable_tag_high[t] = static_cast<uint16_t>((colours[port] & 0xFF) << 8);
  }
  for (int p = 0; p < 4; ++p) std::memset(printable_port_attr[p], colours[p] & 0xFF, RUN_WIDTH);
}

}  // namespace reference_store
