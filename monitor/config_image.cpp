// The configuration record stream: the header globals, the settings blocks
// of records 0 to 3 and the function-key table as 1010 little-endian bytes.
#include <cstring>

#include "monitor/config_file.h"
#include "monitor/config_image.h"
#include "monitor/port_rec.h"

namespace {

// Translates between the monitor's variables and one fixed byte layout: header, four settings
// blocks, then the function keys. config_image encodes the variables; apply_config_image decodes a
// possibly short stream by first encoding the current values as a base. Each encoder has a decoder
// using the same offsets, so a field moved in one must move in the other.
constexpr size_t HEADER_SIZE = 6;
constexpr size_t KEYS_AT = HEADER_SIZE + 4 * SETTINGS_BLOCK_SIZE;

void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v & 0xFF);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* at, uint32_t v) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>((v >> (8 * k)) & 0xFF);
}

uint16_t get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// Folds in the highest byte first, undoing put32: the bytes 00 C2 01 00 give 0x0001C200, which is
// 115200.
uint32_t get32(const uint8_t* at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | at[k];
  return v;
}

void encode_block(const PortRec& p, uint8_t* b) {
  put16(b + 0, p.addr);
  put16(b + 2, static_cast<uint16_t>(p.irq));
  put32(b + 4, static_cast<uint32_t>(p.baud));
  b[8] = static_cast<uint8_t>(p.parity);
  b[9] = static_cast<uint8_t>(p.fill);
  put16(b + 10, static_cast<uint16_t>(p.word));
  put16(b + 12, static_cast<uint16_t>(p.stop));
  b[14] = static_cast<uint8_t>(p.handshake);
  // The label has the 51 bytes from offset 15 to 65; a longer array would run into top at 66.
  std::memcpy(b + 15, p.label, sizeof p.label);
  put16(b + 66, static_cast<uint16_t>(p.top));
  put16(b + 68, static_cast<uint16_t>(p.bottom));
  put16(b + 70, static_cast<uint16_t>(p.color1));
  put16(b + 72, static_cast<uint16_t>(p.color2));
}

void decode_block(const uint8_t* b, PortRec& p) {
  p.addr = get16(b + 0);
  // The cast through 16 bits restores the sign: FF FF reads as 0xFFFF and becomes -1.
  p.irq = static_cast<int16_t>(get16(b + 2));
  p.baud = static_cast<int32_t>(get32(b + 4));
  p.parity = static_cast<char>(b[8]);
  p.fill = static_cast<char>(b[9]);
  p.word = static_cast<int16_t>(get16(b + 10));
  p.stop = static_cast<int16_t>(get16(b + 12));
  p.handshake = static_cast<char>(b[14]);
  std::memcpy(p.label, b + 15, sizeof p.label);
  p.top = static_cast<int16_t>(get16(b + 66));
  p.bottom = static_cast<int16_t>(get16(b + 68));
  p.color1 = static_cast<int16_t>(get16(b + 70));
  p.color2 = static_cast<int16_t>(get16(b + 72));
}

void encode_header(uint8_t* b) {
  put16(b + 0, static_cast<uint16_t>(port_count));
  put16(b + 2, static_cast<uint16_t>(border1));
  put16(b + 4, static_cast<uint16_t>(border2));
}

void decode_header(const uint8_t* b) {
  port_count = static_cast<int16_t>(get16(b + 0));
  border1 = static_cast<int16_t>(get16(b + 2));
  border2 = static_cast<int16_t>(get16(b + 4));
}

}  // namespace

void config_image(uint8_t out[CONFIG_STREAM_SIZE]) {
  encode_header(out);
  for (int i = 0; i < 4; ++i) encode_block(ports[i], out + HEADER_SIZE + i * SETTINGS_BLOCK_SIZE);
  // Keys are copied as raw memory, so the member order and size of FKeyDef are part of the stored
  // format.
  for (int k = 0; k < 12; ++k) std::memcpy(out + KEYS_AT + k * sizeof(FKeyDef), &fkeys[k], sizeof(FKeyDef));
}

void apply_config_image(const uint8_t* stream, size_t n) {
  if (n > CONFIG_STREAM_SIZE) n = CONFIG_STREAM_SIZE;
  // What the stream does not cover keeps its value: start from the stream
  // of the current values and lay the bytes read over it.
  uint8_t image[CONFIG_STREAM_SIZE];
  config_image(image);
  // A stream may end inside a field: with n = 7, the low byte of the first port's addr is new and
  // its high byte is the current one.
  std::memcpy(image, stream, n);
  decode_header(image);
  for (int i = 0; i < 4; ++i) decode_block(image + HEADER_SIZE + i * SETTINGS_BLOCK_SIZE, ports[i]);
  for (int k = 0; k < 12; ++k) std::memcpy(&fkeys[k], image + KEYS_AT + k * sizeof(FKeyDef), sizeof(FKeyDef));
  for (int i = 0; i < 4; ++i) ports[i].label[sizeof ports[i].label - 1] = '\0';
  for (FKeyDef& key : fkeys) {
    key.label[sizeof key.label - 1] = '\0';
    key.command[sizeof key.command - 1] = '\0';
  }
}
