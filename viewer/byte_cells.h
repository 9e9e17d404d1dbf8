// What each byte of a capture shows as: its text (the byte itself or its
// mnemonic) as prepared screen cells in the colours of the port that
// received it, and how many cells that is.
#pragma once
#include <cstdint>

namespace viewer {

constexpr int LONGEST_TEXT = 5;  // "[NUL]" and the other three-letter controls

struct ByteCells {
  uint16_t cells[LONGEST_TEXT + 1];
  uint16_t length;
};

// Cells of each byte, 1 to 5, whatever its port.
extern uint8_t byte_width[256];

// Makes the tables from the colours of the configuration; cheap when the
// colours have not changed since the last call.
void prepare_byte_cells();
// The port a tag byte names: '0' to '3' name ports 0 to 3, anything else 0.
inline int tag_port(uint8_t tag) { return tag >= '0' && tag <= '3' ? tag - '0' : 0; }
// The cells of byte b received on port 0 to 3.
const ByteCells& byte_cells(int port, uint8_t b);

}  // namespace viewer
