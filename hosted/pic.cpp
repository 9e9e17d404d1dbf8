// The interrupt controller pair: mask, request and in-service registers,
// fixed priority (line 0 highest), non-specific end-of-interrupt.
#include "hosted/pic.h"

namespace hosted {

int Pic8259::highest_in_service() const {
  for (int line = 0; line < 8; ++line)
    if (isr & (1u << line)) return line;
  return -1;
}

int Pic8259::pending_line() const {
  int limit = highest_in_service();
  if (limit < 0) limit = 8;
  uint8_t ready = static_cast<uint8_t>(level & ~imr);
  for (int line = 0; line < limit; ++line)
    if (ready & (1u << line)) return line;
  return -1;
}

void Pic8259::end_of_interrupt() {
  int line = highest_in_service();
  if (line >= 0) isr = static_cast<uint8_t>(isr & ~(1u << line));
}

PicPair::PicPair() { reset(); }

void PicPair::reset() {
  master = Pic8259{};
  slave = Pic8259{};
  master.vector_base = 0x08;
  slave.vector_base = 0x70;
  // A PC's firmware leaves the timer, keyboard and cascade lines unmasked;
  // nothing here drives them, so every line starts masked but for those.
  master.imr = 0xB8;
  slave.imr = 0xFF;
  read_isr_[0] = read_isr_[1] = false;
}

uint8_t PicPair::io_read(uint16_t port) {
  Pic8259& p = (port & 0x80) ? slave : master;
  int which = (port & 0x80) ? 1 : 0;
  if (port & 1) return p.imr;
  return read_isr_[which] ? p.isr : p.irr();
}

void PicPair::io_write(uint16_t port, uint8_t value) {
  Pic8259& p = (port & 0x80) ? slave : master;
  int which = (port & 0x80) ? 1 : 0;
  if (port & 1) {
    p.imr = value;
    return;
  }
  if (value & 0x10) {  // ICW1: re-initialisation; keep the vector base fixed
    p.imr = 0;
    p.isr = 0;
    read_isr_[which] = false;
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3: register read choice
    if (value & 0x02) read_isr_[which] = value & 0x01;
    return;
  }
  // OCW2: non-specific EOI (0x20); specific EOI (0x60 | line)
  if ((value & 0xE0) == 0x20) p.end_of_interrupt();
  else if ((value & 0xE0) == 0x60) p.isr = static_cast<uint8_t>(p.isr & ~(1u << (value & 7)));
}

void PicPair::set_line(int line, bool high) {
  Pic8259& p = line < 8 ? master : slave;
  uint8_t bit = static_cast<uint8_t>(1u << (line & 7));
  p.level = high ? static_cast<uint8_t>(p.level | bit) : static_cast<uint8_t>(p.level & ~bit);
}

int PicPair::acknowledge() {
  int line = master.pending_line();
  if (line >= 0) {
    master.isr = static_cast<uint8_t>(master.isr | (1u << line));
    return master.vector_base + line;
  }
  // The slave is below every master line: it is served only while no master
  // line is in service.
  if (master.isr != 0) return -1;
  line = slave.pending_line();
  if (line >= 0) {
    slave.isr = static_cast<uint8_t>(slave.isr | (1u << line));
    return slave.vector_base + line;
  }
  return -1;
}

PicPair& pics() {
  static PicPair pair;
  return pair;
}

}  // namespace hosted
