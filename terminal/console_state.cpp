// The console state: made once, reset with the machine, read by tests.
#include "terminal/console_state.h"

#include <cstring>

#include "pc/device_reset.h"

namespace hosted {

// Keeps the one ConsoleState behind a plain pointer, makes it on first use, and reads its video
// buffer back as cells, text and attributes. The pointer is null before any dynamic initializer
// runs, so console() also works from another file's static constructors.
constinit ConsoleState* console_state = nullptr;

ConsoleState& make_console() {
  if (!console_state) console_state = new ConsoleState;
  return *console_state;
}

namespace {

// A machine reset clears the screen, the cursor and the key queue.
struct ResetRegistrar {
  ResetRegistrar() { register_device_reset(console_reset); }
} registrar;

}  // namespace

void console_reset() {
  ConsoleState& c = console();
  std::memset(c.video, 0, sizeof c.video);
  c.cursor_row = 1;
  c.cursor_col = 1;
  c.state = VideoState{3, ADAPTER_VGA};
  c.keys.clear();
  c.owns_terminal = false;
  c.held_output.clear();
  // The hook goes too, so a test has to set it after the reset.
  c.out_of_keys = nullptr;
}

void push_keys(const std::string& bytes) {
  for (char ch : bytes) console().keys.push_back(static_cast<uint8_t>(ch));
}

const uint8_t* shown_cells() {
  const ConsoleState& c = console();
  bool colour = c.state.adapter == ADAPTER_EGA || c.state.adapter == ADAPTER_VGA ||
                c.state.adapter == ADAPTER_SVGA;
  return c.video + (colour ? 0x8000 : 0);
}

uint16_t screen_cell(int cell) {
  const uint8_t* base = shown_cells();
  // Character in the low byte, attribute in the high one: bytes 0x41, 0x1F give 0x1F41.
  return static_cast<uint16_t>(base[2 * cell] | (base[2 * cell + 1] << 8));
}

std::string screen_row_text(int row) {
  std::string text;
  for (int col = 0; col < 80; ++col) text += static_cast<char>(screen_cell(row * 80 + col) & 0xFF);
  return text;
}

uint8_t screen_row_attr(int row, int column) {
  return static_cast<uint8_t>(screen_cell(row * 80 + column) >> 8);
}

}  // namespace hosted
