// The prepared cells of every byte for every port.
#include "viewer/byte_cells.h"

#include <cstring>

#include "common/mnemonics.h"
#include "viewer/viewer_config.h"

namespace viewer {

// Prepares the screen cells of 256 bytes for four ports, so that showing a byte is a table lookup.
// The colours used are saved beside the table, and a later call rebuilds it only when they differ.
// prepare_byte_cells has to run first, since the tables start as zeros.
uint8_t byte_width[256];

namespace {

ByteCells table[4][256];
uint16_t table_colours[8];
bool table_ready = false;

}  // namespace

void prepare_byte_cells() {
  uint16_t colours[8];
  for (int p = 0; p < 4; ++p) {
    colours[p] = viewer_config.color1[p];
    colours[4 + p] = viewer_config.color2[p];
  }
  if (table_ready && std::memcmp(colours, table_colours, sizeof colours) == 0) return;
  for (int p = 0; p < 4; ++p) {
    for (int b = 0; b < 256; ++b) {
      ByteCells& e = table[p][b];
      std::memset(&e, 0, sizeof e);
      const char* text = byte_mnemonic(static_cast<unsigned char>(b));
      if (text == nullptr) {
        // The colour goes in the high byte and the character in the low one: colour 0x07 with byte
        // 0x41 gives 0x0741.
        e.cells[0] = static_cast<uint16_t>((colours[p] & 0xFF) << 8 | b);
        e.length = 1;
      } else {
        uint16_t high = static_cast<uint16_t>((colours[4 + p] & 0xFF) << 8);
        for (; text[e.length]; ++e.length)
          e.cells[e.length] = static_cast<uint16_t>(high | static_cast<unsigned char>(text[e.length]));
      }
      byte_width[b] = static_cast<uint8_t>(e.length);
    }
  }
  std::memcpy(table_colours, colours, sizeof colours);
  table_ready = true;
}

const ByteCells& byte_cells(int port, uint8_t b) { return table[port & 3][b]; }

}  // namespace viewer
