// The interrupt controller pair: mask, request and in-service registers,
// fixed priority (line 0 highest), the end-of-interrupt commands and the
// initialisation sequence.
#include "pc/pic.h"

#include <bit>

namespace hosted {

// Line 0 is bit 0 and the highest priority: the lowest set bit wins.
int Pic8259::highest_in_service() const { return isr ? std::countr_zero(isr) : -1; }

// Asked at every delivery point, so it does no more than a few bit
// operations when nothing is requested.
int Pic8259::pending_line() const {
  uint8_t ready = static_cast<uint8_t>(irr & ~imr);
  if (!ready) return -1;
  int line = std::countr_zero(ready);
  return isr && line >= std::countr_zero(isr) ? -1 : line;
}

void Pic8259::end_of_interrupt() {
  int line = highest_in_service();
  if (line >= 0) isr = static_cast<uint8_t>(isr & ~(1u << line));
}

void Pic8259::set_level(int line, bool high) {
  uint8_t bit = static_cast<uint8_t>(1u << (line & 7));
  if (high && !(level & bit)) irr |= bit;
  if (!high) irr = static_cast<uint8_t>(irr & ~bit);
  level = high ? static_cast<uint8_t>(level | bit) : static_cast<uint8_t>(level & ~bit);
}

uint8_t Pic8259::read(bool data_port) const {
  if (data_port) return imr;
  return read_isr ? isr : irr;
}

void Pic8259::write(bool data_port, uint8_t value) {
  if (data_port) {
    if (init_step == 0) {
      imr = value;
      return;
    }
    // ICW2 (vector base), then ICW3 and ICW4 when ICW1 asked for them.
    switch (init_step) {
      case 2:
        vector_base = value & 0xF8;
        init_step = needs_icw3 ? 3 : needs_icw4 ? 4 : 0;
        break;
      case 3: init_step = needs_icw4 ? 4 : 0; break;
      default: init_step = 0; break;
    }
    return;
  }
  if (value & 0x10) {  // ICW1: start again; an input must rise anew to ask
    imr = 0;
    isr = 0;
    irr = 0;
    read_isr = false;
    needs_icw4 = value & 0x01;
    needs_icw3 = !(value & 0x02);
    init_step = 2;
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3: register read choice
    if (value & 0x02) read_isr = value & 0x01;
    return;
  }
  // OCW2: non-specific EOI (0x20, 0xA0); specific EOI (0x60 | line, 0xE0 | line)
  uint8_t command = value & 0xE0;
  if (command == 0x20 || command == 0xA0) end_of_interrupt();
  else if (command == 0x60 || command == 0xE0) isr = static_cast<uint8_t>(isr & ~(1u << (value & 7)));
}

constinit PicPair pic_pair;

uint8_t PicPair::io_read(uint16_t port) {
  return ((port & 0x80) ? slave : master).read(port & 1);
}

void PicPair::io_write(uint16_t port, uint8_t value) {
  ((port & 0x80) ? slave : master).write(port & 1, value);
  // A mask opened or an end of interrupt may let a latched request through.
  gate.attention = true;
}

void PicPair::set_line(int line, bool high) { (line < 8 ? master : slave).set_level(line & 7, high); }

int PicPair::acknowledge() {
  int line = master.pending_line();
  if (line >= 0) {
    master.isr = static_cast<uint8_t>(master.isr | (1u << line));
    master.irr = static_cast<uint8_t>(master.irr & ~(1u << line));
    return master.vector_base + line;
  }
  // The slave is below every master line: it is served only while no master
  // line is in service.
  if (master.isr != 0) return -1;
  line = slave.pending_line();
  if (line >= 0) {
    slave.isr = static_cast<uint8_t>(slave.isr | (1u << line));
    slave.irr = static_cast<uint8_t>(slave.irr & ~(1u << line));
    return slave.vector_base + line;
  }
  return -1;
}

}  // namespace hosted
