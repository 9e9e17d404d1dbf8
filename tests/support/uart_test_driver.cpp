// The tests' own small UART driver.
#include "tests/support/uart_test_driver.h"

#include "platform/interrupts.h"
#include "platform/io_ports.h"

namespace testing_support {
namespace {

// Shared by the interrupt routines and the foreground functions.
TestPort test_ports[4];

void tx_interrupt_on(TestPort& p, bool on) {
  uint8_t ier = inp(p.base + 1);
  uint8_t want = on ? (ier | 0x02) : (ier & 0xFD);
  if (want != ier) outp(p.base + 1, want);
}

// Interrupts go back on at once, but the end of interrupt is sent only after the loop, so the
// controller holds this line back until then.
void serve(int index) {
  TestPort& p = test_ports[index];
  ++p.interrupts;
  size_t got = 0;
  enable();
  for (;;) {
    uint8_t iir = inp(p.base + 2);
    if (iir & 1) break;
    // The mask drops bit 3, so a FIFO timeout (0x0C) is handled as received data (0x04).
    switch (iir & 0x06) {
      case 0x06: p.last_lsr = inp(p.base + 5); break;
      case 0x04: {
        // The byte is read even when the queue is full, since the read is what clears the
        // condition.
        uint8_t b = inp(p.base);
        ++got;
        ++p.rx_total;
        if (p.rx_count < sizeof p.rxq) {
          // The write slot wraps: head 120 with 10 queued gives 130 % 128 = 2.
          p.rxq[(p.rx_head + p.rx_count) % sizeof p.rxq] = b;
          ++p.rx_count;
        } else {
          ++p.rx_dropped;
        }
        break;
      }
      case 0x02:
        if (p.sent < p.to_send.size()) outp(p.base, static_cast<uint8_t>(p.to_send[p.sent++]));
        else tx_interrupt_on(p, false);
        break;
      default: p.last_msr = inp(p.base + 6); break;
    }
  }
  p.rx_in_last_interrupt = got;
  if (p.record_bursts && got) p.rx_per_interrupt.push_back(got);
  // IRQ 8 and up pass through both controllers, so each needs its own end of interrupt.
  if (p.irq >= 8) outp(0x20, 0x20);
  outp(p.irq >= 8 ? 0xA0 : 0x20, 0x20);
}

// A vector's routine takes no argument, so each port has one that supplies its index.
void isr0() { serve(0); }
void isr1() { serve(1); }
void isr2() { serve(2); }
void isr3() { serve(3); }
constexpr isr_t routines[4] = {isr0, isr1, isr2, isr3};

}  // namespace

TestPort& test_port_start(int index, uint16_t base, int irq, uint16_t divisor, uint8_t lcr) {
  TestPort& p = test_ports[index];
  p = TestPort{};
  p.base = base;
  p.irq = irq;
  // IRQ 4 gives vector 0x0C, IRQ 10 gives 0x72.
  set_vector(irq < 8 ? 0x08 + irq : 0x70 + irq - 8, routines[index]);
  // Bit 7 turns the first two registers into the divisor latch until lcr is written.
  outp(base + 3, 0x80);
  outp(base, static_cast<uint8_t>(divisor & 0xFF));
  outp(base + 1, static_cast<uint8_t>(divisor >> 8));
  outp(base + 3, lcr);
  disable();
  outp(base + 4, 0x0F);
  outp(base + 1, 0x0F);
  uint16_t mask_port = irq < 8 ? 0x21 : 0xA1;
  outp(mask_port, static_cast<uint8_t>(inp(mask_port) & ~(1u << (irq & 7))));
  enable();
  return p;
}

TestPort& test_port(int index) { return test_ports[index]; }

void test_port_send(int index, const std::string& bytes) {
  TestPort& p = test_ports[index];
  p.to_send += bytes;
  tx_interrupt_on(p, true);
}

std::string test_port_drain(int index) {
  TestPort& p = test_ports[index];
  std::string out;
  // serve also changes rx_count, so an interrupt amid the decrement could lose an update.
  // Interrupts are on when this returns, whatever they were before.
  disable();
  while (p.rx_count) {
    out.push_back(static_cast<char>(p.rxq[p.rx_head]));
    p.rx_head = (p.rx_head + 1) % sizeof p.rxq;
    --p.rx_count;
  }
  enable();
  return out;
}

}  // namespace testing_support
