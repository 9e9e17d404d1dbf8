// The platform's interrupt operations: the vector table, the interrupt flag
// (clearing it holds every delivery; setting it is a delivery point) and the
// idle wait.
#include "pc/interrupts.h"

#include "pc/machine.h"
#include "platform/interrupts.h"
#include "platform/io_ports.h"

namespace hosted {
namespace {

constinit isr_t vectors[256] = {};

void default_eoi_master() { outp(0x20, 0x20); }
void default_eoi_slave() {
  outp(0xA0, 0x20);
  outp(0x20, 0x20);
}
void unused_vector() {}

}  // namespace

void reset_vectors() {
  for (int v = 0; v < 256; ++v) vectors[v] = unused_vector;
  for (int line = 0; line < 8; ++line) vectors[0x08 + line] = default_eoi_master;
  for (int line = 0; line < 8; ++line) vectors[0x70 + line] = default_eoi_slave;
}

}  // namespace hosted

isr_t get_vector(int n) { return hosted::vectors[n & 0xFF]; }
void set_vector(int n, isr_t handler) { hosted::vectors[n & 0xFF] = handler; }

void disable() { hosted::gate.interrupt_flag = false; }

void enable() {
  hosted::gate.interrupt_flag = true;
  hosted::delivery_point();
}

void cpu_idle() { hosted::idle_wait(); }
