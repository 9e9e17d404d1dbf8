// The platform's console operations over the console state: the video
// memory and state, the cursor, the keys.
#include "platform/console.h"

#include <stdexcept>

#include "pc/machine.h"
#include "platform/interrupts.h"
#include "terminal/console_state.h"

// Serves the program's console calls straight from the shared ConsoleState: callers draw into its
// own video buffer, and read_key() takes bytes from the front of its queue.
VideoState video_state() { return hosted::console().state; }

uint16_t* video_memory(uint16_t segment) {
  size_t offset = segment == 0xB800 ? 0x8000 : 0;
  return reinterpret_cast<uint16_t*>(hosted::console().video + offset);
}

void text_cursor(int row, int column) {
  hosted::console().cursor_row = row;
  hosted::console().cursor_col = column;
}

int key_waiting() {
  hosted::delivery_point();
  return hosted::console().keys.empty() ? 0 : 1;
}

int read_key() {
  hosted::ConsoleState& c = hosted::console();
  while (c.keys.empty()) {
    // With a virtual clock, idling cannot bring a key, so pending deliveries and then out_of_keys
    // each get one chance to queue one before the throw.
    if (hosted::clock_is_virtual()) {
      hosted::delivery_point();
      if (!c.keys.empty()) break;
      if (c.out_of_keys) c.out_of_keys();
      if (c.keys.empty()) throw std::runtime_error("read_key: no key queued");
      break;
    }
    cpu_idle();
  }
  uint8_t key = c.keys.front();
  c.keys.pop_front();
  return key;
}
