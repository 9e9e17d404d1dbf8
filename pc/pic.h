// The two 8259 interrupt controllers at 0x20/0x21 and 0xA0/0xA1. There is no
// cascade: the slave's output reaches the CPU on its own, below every master
// line in priority. Requests are edge-triggered as on a PC: a rising line
// latches a request, which is taken once; a line that stays high asks again
// only after it has dropped. A request whose line drops before it is taken
// is withdrawn.
#pragma once
#include <cstdint>

#include "pc/machine.h"

namespace hosted {

class Pic8259 {
 public:
  uint8_t imr = 0xFF;  // mask register: a set bit masks its line
  uint8_t irr = 0;     // latched requests
  uint8_t isr = 0;     // in service
  uint8_t level = 0;   // input line levels
  int vector_base = 0;
  int init_step = 0;   // initialisation words still expected after ICW1
  bool needs_icw3 = false, needs_icw4 = false;
  bool read_isr = false;  // OCW3: reads of the command port return ISR

  // Highest-priority unmasked request above everything in service, or -1.
  int pending_line() const;
  // Highest-priority line in service, or -1.
  int highest_in_service() const;
  void end_of_interrupt();
  void set_level(int line, bool high);
  uint8_t read(bool data_port) const;
  void write(bool data_port, uint8_t value);
};

class PicPair : public IoDevice {
 public:
  Pic8259 master, slave;
  constexpr PicPair() { reset(); }
  constexpr void reset() {
    master = Pic8259{};
    slave = Pic8259{};
    master.vector_base = 0x08;
    slave.vector_base = 0x70;
    // A PC's firmware leaves the timer, keyboard, line 2 and line 6
    // unmasked; nothing here drives the timer or the keyboard line.
    master.imr = 0xB8;
    slave.imr = 0xFF;
  }
  uint8_t io_read(uint16_t port) override;
  void io_write(uint16_t port, uint8_t value) override;
  void set_line(int line, bool high);
  // The vector to deliver now, marking its line in service; -1 for none.
  int acknowledge();
  // False when no unmasked request is latched, so that acknowledge() would
  // find nothing: the question every delivery point asks, answered inline.
  bool may_request() const { return ((master.irr & ~master.imr) | (slave.irr & ~slave.imr)) != 0; }
};

// The machine's controller pair, constant-initialised so that reaching it
// costs no guard check.
extern PicPair pic_pair;
inline PicPair& pics() { return pic_pair; }

}  // namespace hosted
