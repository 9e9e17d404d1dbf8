// The program's millisecond clock and its wake-up: the machine's clock (the
// virtual one under test), and the machine's wake-up times, which end the
// idle wait when the program asked to be woken.
#include "platform/clock.h"

#include "pc/machine.h"

uint32_t clock_ms() { return static_cast<uint32_t>(hosted::now_us() / 1000); }

void wake_at_ms(uint32_t at) {
  uint64_t now = hosted::now_us();
  int32_t ahead = static_cast<int32_t>(at - static_cast<uint32_t>(now / 1000));
  hosted::wake_at_us(ahead <= 0 ? now : (now / 1000 + static_cast<uint64_t>(ahead)) * 1000);
}
