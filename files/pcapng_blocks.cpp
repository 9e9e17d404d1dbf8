// Encoding pcapng blocks: each is type, total length, body padded to four
// bytes, total length again.
#include "files/pcapng_blocks.h"

namespace hosted {
namespace {

// Appends little-endian pcapng blocks to a string the caller owns. The section header and
// interface blocks are built between begin_block and end_block, which fill in the length once the
// body is known; put_packet works its length out beforehand and lays the fixed part out in a local
// array. The caller keeps the order: section header first, then the interfaces, because a packet
// names its interface by position in the section.
constexpr uint32_t SECTION_HEADER = 0x0A0D0D0A;
constexpr uint32_t INTERFACE_DESCRIPTION = 1;
constexpr uint32_t ENHANCED_PACKET = 6;
constexpr uint16_t OPT_END = 0, IF_NAME = 2, IF_DESCRIPTION = 3, IF_TSRESOL = 9;

void u8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }
void u16(std::string& out, uint16_t v) {
  u8(out, static_cast<uint8_t>(v));
  u8(out, static_cast<uint8_t>(v >> 8));
}
void u32(std::string& out, uint32_t v) {
  u16(out, static_cast<uint16_t>(v));
  u16(out, static_cast<uint16_t>(v >> 16));
}
// Rounds up the size of the whole string, not of the current block. The two agree because
// begin_block and put_packet pad before a block starts.
void pad(std::string& out) {
  while (out.size() % 4 != 0) u8(out, 0);
}
// 5 gives 8, while 8 stays 8.
size_t padded(size_t n) { return (n + 3) & ~size_t{3}; }

// An option of up to 65535 bytes (longer values are cut), padded.
void option(std::string& out, uint16_t code, const std::string& value) {
  size_t n = value.size() < 0xFFFF ? value.size() : 0xFFFF;
  u16(out, code);
  // The stored length leaves the padding out: a value of 5 bytes is written as length 5 but takes
  // up 8.
  u16(out, static_cast<uint16_t>(n));
  out.append(value, 0, n);
  pad(out);
}

// Starts a block at out's end; end_block fills in its two lengths.
size_t begin_block(std::string& out, uint32_t type) {
  pad(out);
  size_t start = out.size();
  u32(out, type);
  u32(out, 0);
  return start;
}
void end_block(std::string& out, size_t start) {
  pad(out);
  // The 4 added is the closing length, not yet appended. For the section header that is 8 + 16 + 4
  // = 28, which also replaces the zero begin_block left at offset 4.
  uint32_t total = static_cast<uint32_t>(out.size() - start + 4);
  u32(out, total);
  for (int i = 0; i < 4; ++i) out[start + 4 + static_cast<size_t>(i)] = static_cast<char>(total >> (8 * i));
}

}  // namespace

uint16_t link_type_number(PcapLink link) { return link == PcapLink::rtac ? LINKTYPE_RTAC_SERIAL : LINKTYPE_USER0; }

void put_section_header(std::string& out) {
  size_t start = begin_block(out, SECTION_HEADER);
  u32(out, 0x1A2B3C4D);  // byte-order magic
  u16(out, 1);           // version 1.0
  u16(out, 0);
  u32(out, 0xFFFFFFFF);  // section length unknown
  u32(out, 0xFFFFFFFF);
  end_block(out, start);
}

void put_interface(std::string& out, PcapLink link, const std::string& name, const std::string& description) {
  size_t start = begin_block(out, INTERFACE_DESCRIPTION);
  u16(out, link_type_number(link));
  u16(out, 0);
  u32(out, 0);  // no snapshot limit
  option(out, IF_NAME, name);
  if (!description.empty()) option(out, IF_DESCRIPTION, description);
  option(out, IF_TSRESOL, std::string(1, '\x06'));  // microseconds
  u16(out, OPT_END);
  u16(out, 0);
  end_block(out, start);
}

size_t packet_block_bytes(PcapLink link, size_t length) {
  // 32 is the 28 fixed bytes before the data plus the closing length. With rtac and 5 data bytes,
  // 5 + 12 = 17 is padded to 20, so the block takes 52.
  return 32 + padded(length + (link == PcapLink::rtac ? RTAC_HEADER_BYTES : 0));
}

void put_packet(std::string& out, PcapLink link, uint32_t interface_id, uint64_t time_us, const uint8_t* data,
                size_t length, uint8_t event, uint8_t lines) {
  // Asked for every packet of an export: the fixed fields are laid out in
  // one piece and appended at once.
  size_t header = link == PcapLink::rtac ? RTAC_HEADER_BYTES : 0;
  uint32_t captured = static_cast<uint32_t>(length + header);
  uint32_t total = static_cast<uint32_t>(packet_block_bytes(link, length));
  uint8_t head[28 + RTAC_HEADER_BYTES];
  auto le32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) head[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto big32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) head[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  le32(0, ENHANCED_PACKET);
  le32(4, total);
  le32(8, interface_id);
  // The high half of the time goes first, although each half is itself little-endian.
  le32(12, static_cast<uint32_t>(time_us >> 32));
  le32(16, static_cast<uint32_t>(time_us));
  le32(20, captured);
  le32(24, captured);
  if (header) {
    // The RTAC header is big-endian, unlike the block around it. A time_us of 1500000 becomes
    // second 1 and microsecond 500000.
    big32(28, static_cast<uint32_t>(time_us / 1000000));
    big32(32, static_cast<uint32_t>(time_us % 1000000));
    head[36] = event;
    head[37] = lines;
    head[38] = head[39] = 0;  // footer
  }
  pad(out);
  out.append(reinterpret_cast<const char*>(head), 28 + header);
  out.append(reinterpret_cast<const char*>(data), length);
  out.append(padded(captured) - captured, '\0');
  char tail[4];
  for (int i = 0; i < 4; ++i) tail[i] = static_cast<char>(total >> (8 * i));
  out.append(tail, 4);
}

}  // namespace hosted
