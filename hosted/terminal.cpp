// Placeholder until the terminal renderer lands: no terminal is taken over.
#include "hosted/terminal.h"

#include "hosted/console_state.h"

namespace hosted {

bool terminal_open() {
  console().state = VideoState{0x12, ADAPTER_VGA};
  return false;
}

void terminal_close() {}

}  // namespace hosted
