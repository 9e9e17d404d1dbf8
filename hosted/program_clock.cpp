// The program's millisecond clock and its wake-up: the machine's clock (the
// virtual one under test), and a participant whose due time ends the idle
// wait when the program asked to be woken.
#include "platform/clock.h"

#include "hosted/machine.h"

namespace {

class Alarm : public hosted::Participant {
 public:
  void service(const pollfd*, size_t, uint64_t now_us) override {
    if (now_us >= due_us) due_us = hosted::NEVER;
  }
  uint64_t next_due_us() const override { return due_us; }
  uint64_t due_us = hosted::NEVER;
};

Alarm alarm_clock;

}  // namespace

uint32_t clock_ms() { return static_cast<uint32_t>(hosted::now_us() / 1000); }

void wake_at_ms(uint32_t at) {
  uint64_t now = hosted::now_us();
  int32_t ahead = static_cast<int32_t>(at - static_cast<uint32_t>(now / 1000));
  uint64_t due = ahead <= 0 ? now : (now / 1000 + static_cast<uint64_t>(ahead)) * 1000;
  if (due < alarm_clock.due_us || alarm_clock.due_us <= now) alarm_clock.due_us = due;
  // A fresh machine (under test) has no participants: join again.
  hosted::remove_participant(&alarm_clock);
  hosted::add_participant(&alarm_clock);
  hosted::request_service_at(alarm_clock.due_us);
}
