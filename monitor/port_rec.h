// The monitor's port records, function keys and global settings.
#pragma once
#include <cstddef>
#include <cstdint>

#include "monitor/serial/byte_queue.h"

struct CaptureStream;

// The handshake letters of a port record: none, XON/XOFF, and RTS/CTS
// ("hardware") flow control.
constexpr char HANDSHAKE_NONE = 'N';
constexpr char HANDSHAKE_XON = 'X';
constexpr char HANDSHAKE_RTS_CTS = 'H';

// One serial port and its window (records 0 to 3), the combined window
// (record port_count) and the merged capture (record 4).
struct PortRec {
  // The settings block, stored byte for byte in the configuration file.
  uint16_t addr;
  int16_t irq;
  int32_t baud;
  char parity;
  char fill;          // carries no meaning; kept as read
  int16_t word;
  int16_t stop;
  char handshake;     // HANDSHAKE_NONE, HANDSHAKE_XON or HANDSHAKE_RTS_CTS
  char label[51];
  int16_t top;
  int16_t bottom;
  int16_t color1;
  int16_t color2;
  // Run-time state.
  int16_t lsr;
  int16_t msr;
  uint8_t rx_store[128];
  // Beside each byte of the receive queue (same index): when it entered the
  // process (clock_us clock, 0 unknown); and that of the byte comrecv took last.
  uint64_t rx_stamps[128];
  uint64_t rx_taken_us;
  uint8_t tx_store[512];
  ByteQueue rxq;
  ByteQueue txq;
  ByteQueue* txq_ptr;
  ByteQueue* rxq_ptr;
  int16_t tx_enabled;
  int16_t rx_enabled;
  int16_t xon_pending;
  int16_t xoff_pending;
  int16_t cursor;
  int16_t rx_error;
  int16_t hold;
  CaptureStream* capture_fp;  // the open capture stream (monitor/capture_stream.h)
  int16_t capture_on;
  char capture_name[46];  // 40 typed characters, ".TXT" and the terminator
  uint32_t tx_count;
  uint32_t rx_count;
  char status_text[50];
  int16_t pic_port;
  int16_t active;
};

constexpr size_t SETTINGS_BLOCK_SIZE = 74;
static_assert(offsetof(PortRec, word) == 10 && offsetof(PortRec, label) == 15 &&
                  offsetof(PortRec, top) == 66 && offsetof(PortRec, color2) == 72,
              "settings block layout of the configuration file");

// One function-key definition, stored byte for byte in the configuration file.
struct FKeyDef {
  char label[8];
  char command[51];
};
static_assert(sizeof(FKeyDef) == 59, "function-key record of the configuration file");

extern PortRec ports[5];
extern FKeyDef fkeys[12];
extern int16_t port_count;
extern int16_t border1;
extern int16_t border2;
extern int16_t selected;
extern int16_t help_page;

// Fills the five records, the function-key table and the header globals
// with their defaults; returns 0.
int set_defaults();
