// Receive errors of a serial device as the kernel marks them in the byte
// stream when PARMRK is set (with INPCK, without IGNPAR, IGNBRK, BRKINT and
// ISTRIP): a byte received with a parity or framing error arrives as 0xFF
// 0x00 and the byte, a break as 0xFF 0x00 0x00, and a received 0xFF doubled.
// The kernel gives parity and framing errors the same mark, so both come
// out as a parity error; marked_error_kind tells them apart by the driver's
// counts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hosted {

// One received byte, with the line status bits an 8250 gives with it
// (LINE_PARITY, LINE_BREAK of line_backend.h; 0 for none). A break is the
// byte 0x00 with LINE_BREAK.
struct MarkedByte {
  uint8_t byte;
  uint8_t condition;
};

// Where the decoding stands between two reads: a mark may be cut by the end
// of one read and end in the next.
struct ParmrkState {
  uint8_t marked = 0;  // 0 none; 1 after 0xFF; 2 after 0xFF 0x00
};

// Decodes the n bytes of one read, appending what they hold to out. A mark
// cut at the end is kept in state for the next read.
void parmrk_decode(ParmrkState& state, const uint8_t* in, size_t n, std::vector<MarkedByte>& out);

// The line status of the marked error bytes of one read, from how much the
// driver's framing and parity error counts rose meanwhile (where it keeps
// them): framing errors alone give LINE_FRAMING, anything else (parity
// errors, both kinds, no counts) LINE_PARITY.
uint8_t marked_error_kind(uint32_t framing_rise, uint32_t parity_rise);

}  // namespace hosted
