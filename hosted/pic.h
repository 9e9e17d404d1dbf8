// The two 8259 interrupt controllers at 0x20/0x21 and 0xA0/0xA1. There is no
// cascade: the slave's output reaches the CPU on its own, below every master
// line in priority. Requests follow the line level, so a cause that is still
// pending after the end-of-interrupt is taken again.
#pragma once
#include <cstdint>

#include "hosted/machine.h"

namespace hosted {

class Pic8259 {
 public:
  uint8_t imr = 0xFF;  // mask register: a set bit masks its line
  uint8_t isr = 0;     // in service
  uint8_t level = 0;   // request line levels (the request register)
  int vector_base = 0;

  uint8_t irr() const { return level; }
  // Highest-priority unmasked request above everything in service, or -1.
  int pending_line() const;
  // Highest line in service, or -1.
  int highest_in_service() const;
  void end_of_interrupt();
};

class PicPair : public IoDevice {
 public:
  Pic8259 master, slave;
  PicPair();
  void reset();
  uint8_t io_read(uint16_t port) override;
  void io_write(uint16_t port, uint8_t value) override;
  void set_line(int line, bool high);
  // The vector to deliver now, marking its line in service; -1 for none.
  int acknowledge();
 private:
  bool read_isr_[2] = {false, false};  // OCW3 choice of register for reads of the command port
};

PicPair& pics();

}  // namespace hosted
