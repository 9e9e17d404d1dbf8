// What the console is made of, whoever shows it: the 64 KB video memory with
// the segments 0xB000 and 0xB800, the cursor, the video state and the queue
// of key bytes. The terminal renderer and key decoder (a real terminal) or a
// test (the virtual console) sit on either side of it.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "platform/console.h"

namespace hosted {

struct ConsoleState {
  alignas(16) uint8_t video[65536];  // 0xB000 at offset 0, 0xB800 at 0x8000
  int cursor_row = 1;                // 1-based, as the platform call takes it
  int cursor_col = 1;
  VideoState state{3, ADAPTER_VGA};
  std::deque<uint8_t> keys;          // decoded PC key bytes
  bool owns_terminal = false;        // standard output is held while set
  std::string held_output;           // print_text() while the terminal is owned
  // Called by read_key() when no key is waiting and none can come (a test
  // that queued too few keys); the default throws.
  void (*out_of_keys)() = nullptr;
};

// The console, made at its first use. Reached at every key poll: once made
// it costs neither a call nor a guard check.
extern ConsoleState* console_state;
ConsoleState& make_console();
inline ConsoleState& console() { return console_state ? *console_state : make_console(); }
void console_reset();

// The 4000 bytes of the 80 x 25 cells shown: segment 0xB800 for a colour
// adapter (EGA, VGA, Super VGA), 0xB000 for every other.
const uint8_t* shown_cells();

// The virtual console of the tests.
void push_keys(const std::string& bytes);
uint16_t screen_cell(int cell);           // of the segment in use by the mode
std::string screen_row_text(int row);     // characters of one row, as bytes
uint8_t screen_row_attr(int row, int column);

}  // namespace hosted
