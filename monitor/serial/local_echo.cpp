// The sent bytes of each port on their way to the screen: a queue per port
// filled at interrupt level and taken by the foreground with interrupts
// off around each take. When the screen falls behind, the newest sent bytes
// are not shown (the line still carries them).
#include "monitor/serial/local_echo.h"

#include "monitor/serial/byte_queue.h"
#include "platform/interrupts.h"

uint8_t echo_on[4];

namespace {

uint8_t echo_store[4][256];
ByteQueue echo_queue[4];

bool is_port(int setup) { return setup >= 0 && setup <= 3; }

}  // namespace

void echo_sent(int setup, uint8_t byte) {
  if (!is_port(setup) || !echo_on[setup]) return;
  queue_put(echo_queue[setup], byte);
}

int echo_take(int setup) {
  if (!is_port(setup) || !echo_on[setup]) return -1;
  uint8_t byte;
  disable();
  bool taken = queue_get(echo_queue[setup], byte);
  enable();
  return taken ? byte : -1;
}

void echo_toggle(int setup) {
  if (!is_port(setup)) return;
  disable();
  echo_queue[setup] = ByteQueue{0, -1, -1, static_cast<int16_t>(sizeof echo_store[setup]), echo_store[setup]};
  echo_on[setup] = !echo_on[setup];
  enable();
}
