// DTR, RTS and break by key, through the UART's modem control register
// (bits 0 and 1) and line control register (bit 6).
#include "monitor/serial/line_control.h"

#include "monitor/line_marks.h"
#include "monitor/port_rec.h"
#include "monitor/serial/uart_registers.h"
#include "platform/clock.h"
#include "platform/io_ports.h"

LineTimer line_timers[4];

namespace {

uint8_t low_by_toggle[4];  // lines a toggle left low (LINE_DTR, LINE_RTS)

}  // namespace

namespace {

constexpr uint8_t LCR_BREAK = 0x40;

// The index is checked before ports is read, and port_count shuts out the combined window's
// record, which is record 2 when there are two ports.
bool running(int setup) { return setup >= 0 && setup <= 3 && setup < port_count && ports[setup].active; }

uint16_t reg(int setup, uint16_t offset) { return static_cast<uint16_t>(ports[setup].addr + offset); }

void change_mcr(int setup, uint8_t clear, uint8_t set) {
  uint8_t mcr = inp(reg(setup, UART_MCR));
  outp(reg(setup, UART_MCR), static_cast<uint8_t>((mcr & ~clear) | set));
}

void change_lcr(int setup, uint8_t clear, uint8_t set) {
  uint8_t lcr = inp(reg(setup, UART_LCR));
  outp(reg(setup, UART_LCR), static_cast<uint8_t>((lcr & ~clear) | set));
}

uint32_t arm(uint32_t ms) {
  uint32_t due = clock_ms() + ms;
  wake_at_ms(due);
  return due;
}

// The signed difference holds across the clock's wrap: armed for 100 ms at 0xFFFFFFCE the due time
// is 50, and at 0xFFFFFFF0 the difference is -66, not yet over.
bool over(uint32_t due_ms) { return static_cast<int32_t>(clock_ms() - due_ms) >= 0; }

void end_pulse(int setup) {
  LineTimer& t = line_timers[setup];
  if (t.pulse_bits) change_mcr(setup, 0, t.pulse_bits);
  t.pulse_bits = 0;
}

void end_break(int setup) {
  LineTimer& t = line_timers[setup];
  if (t.breaking) change_lcr(setup, LCR_BREAK, 0);
  t.breaking = 0;
}

}  // namespace

int line_toggle(int setup, uint8_t bits) {
  if (!running(setup)) return 0;
  // A toggle during a pulse of the same line ends the pulse first.
  if (line_timers[setup].pulse_bits & bits) end_pulse(setup);
  // Read only after end_pulse has raised the lines: toggling a pulsed line therefore leaves it
  // low, now without a time limit.
  uint8_t mcr = inp(reg(setup, UART_MCR));
  uint8_t now = static_cast<uint8_t>(mcr ^ bits);
  outp(reg(setup, UART_MCR), now);
  // With RTS already noted (0x02) and DTR toggled from 0x09 to 0x08, the first part keeps 0x02 and
  // the second adds 0x01, giving 0x03.
  low_by_toggle[setup] = static_cast<uint8_t>((low_by_toggle[setup] & ~bits) | (~now & bits));
  draw_line_marks(setup);
  return 1;
}

int line_pulse(int setup, uint8_t bits) {
  if (!running(setup)) return 0;
  LineTimer& t = line_timers[setup];
  change_mcr(setup, bits, 0);
  // A pulse started during another adds its lines, and the new due time then holds for all of
  // them.
  t.pulse_bits |= bits;
  t.pulse_due_ms = arm(PULSE_MS);
  draw_line_marks(setup);
  return 1;
}

int line_break(int setup) {
  if (!running(setup)) return 0;
  change_lcr(setup, 0, LCR_BREAK);
  line_timers[setup].breaking = 1;
  line_timers[setup].break_due_ms = arm(BREAK_MS);
  return 1;
}

void line_timer_due(int setup) {
  const LineTimer& t = line_timers[setup];
  bool pulse_over = t.pulse_bits && over(t.pulse_due_ms);
  bool break_over = t.breaking && over(t.break_due_ms);
  if (break_over) end_break(setup);
  if (pulse_over) {
    end_pulse(setup);
    draw_line_marks(setup);
  }
}

void line_timer_end(int setup) {
  // Only the range is checked, not whether the port runs. The registers are reached through the
  // record's address, so that must still be the one the pulse or break was started on.
  if (setup < 0 || setup > 3) return;
  end_pulse(setup);
  end_break(setup);
  low_by_toggle[setup] = 0;
  draw_line_marks(setup);
}

uint8_t line_outputs(int setup) {
  if (!running(setup)) return 0;
  return inp(reg(setup, UART_MCR)) & (LINE_DTR | LINE_RTS);
}

uint8_t line_low_by_key(int setup) {
  if (!running(setup)) return 0;
  uint8_t low = static_cast<uint8_t>(~line_outputs(setup) & (LINE_DTR | LINE_RTS));
  // low_by_toggle can still name a line that a pulse's end has raised, so it counts only where the
  // register shows the line low.
  return static_cast<uint8_t>(low & (low_by_toggle[setup] | line_timers[setup].pulse_bits));
}
