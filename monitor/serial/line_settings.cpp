// Programming a UART's rate and character format, and reading back what the
// chip then holds into the port's status text: the text tells the user the
// line is really set as asked, or that no UART answered at the address.
#include <cstdio>

#include "monitor/port_rec.h"
#include "monitor/serial/port_control.h"
#include "monitor/serial/line_settings.h"
#include "monitor/serial/uart_registers.h"
#include "platform/io_ports.h"
#include "platform/line_rate.h"

namespace {

constexpr int32_t RATE_BASE = 115200;

// Parity letters indexed by line control bits 3 to 5 as the driver writes
// them; index 2 is even-select without parity enable (no parity bit).
constexpr char parity_letters[5] = {'N', 'O', ' ', 'E', '.'};
// What the read-back shows for every value of bits 3 to 5; the last three
// (stick parity) are never written by the driver.
constexpr char readback_letters[8] = {'N', 'O', ' ', 'E', '.', 'M', '.', 'S'};

int parity_index(char parity) {
  if (parity >= 'a' && parity <= 'z') parity = static_cast<char>(parity - 'a' + 'A');
  for (int i = 0; i < 5; ++i)
    if (parity_letters[i] == parity) return i;
  return 5;
}

uint8_t read_lcr(uint16_t addr) { return inp(static_cast<uint16_t>(addr + UART_LCR)); }
void write_lcr(uint16_t addr, uint8_t value) { outp(static_cast<uint16_t>(addr + UART_LCR), value); }

// Writes the divisor for baud and returns the rate the latch then holds, or 0
// when the latch cannot be reached or holds nothing usable. A rate above the
// base rate gets divisor 1, the fast rate is set once the latch is closed.
int32_t set_divisor(uint16_t addr, int32_t baud) {
  write_lcr(addr, static_cast<uint8_t>(read_lcr(addr) | LCR_DLAB));
  if (!(read_lcr(addr) & LCR_DLAB)) return 0;
  int32_t divisor = baud > RATE_BASE ? 1 : RATE_BASE / baud;
  outp(static_cast<uint16_t>(addr + 0), static_cast<uint8_t>(divisor & 0xFF));
  outp(static_cast<uint16_t>(addr + 1), static_cast<uint8_t>((divisor >> 8) & 0xFF));
  int32_t back = (inp(static_cast<uint16_t>(addr + 1)) << 8) | inp(static_cast<uint16_t>(addr + 0));
  // A divisor wider than the 16-bit latch cannot be in force, whatever the
  // latch reads (an empty address reads 0xFFFF, which would match rate 1).
  if (divisor > 0xFFFF || back == 0) return 0;
  return RATE_BASE / back;
}

}  // namespace

int comconfig(int setup, uint16_t addr, int32_t baud, char parity, int16_t word, int16_t stop) {
  PortRec& p = ports[setup];
  int parity_ix = parity_index(parity);
  int errors = 0;
  if (parity_ix > 3) ++errors;
  if (word < 7 || word > 8) ++errors;
  if (stop < 1 || stop > 2) ++errors;
  if (baud < 1) ++errors;
  if (errors) {
    std::snprintf(p.status_text, sizeof p.status_text, "Invalid port cfg");
    return 1;
  }

  int32_t in_force = set_divisor(addr, baud);
  write_lcr(addr, static_cast<uint8_t>(read_lcr(addr) & 0x7F));
  write_lcr(addr, static_cast<uint8_t>((read_lcr(addr) & 0xC7) | (parity_ix << 3)));
  write_lcr(addr, static_cast<uint8_t>((read_lcr(addr) & 0xFC) | (word - 5)));
  write_lcr(addr, static_cast<uint8_t>((read_lcr(addr) & 0xFB) | ((stop - 1) << 2)));

  // Past the divisor's reach the line's device has the last word.
  if (baud > RATE_BASE && in_force == RATE_BASE) {
    char why[40];
    if (uart_fast_rate(addr, baud, why, sizeof why)) {
      // The reason is cut where the status text ends.
      char text[96];
      std::snprintf(text, sizeof text, "%04X,%ld refused: %s", addr, static_cast<long>(baud), why);
      std::snprintf(p.status_text, sizeof p.status_text, "%.*s", static_cast<int>(sizeof p.status_text - 1), text);
      return 1;
    }
    in_force = baud;
  }

  if (in_force == baud) {
    uint8_t lcr = read_lcr(addr);
    std::snprintf(p.status_text, sizeof p.status_text, "%04X,%ld,%c,%d,%d", addr, static_cast<long>(in_force),
                  readback_letters[(lcr >> 3) & 7], (lcr & 3) + 5, ((lcr >> 2) & 1) + 1);
    return 0;
  }
  std::snprintf(p.status_text, sizeof p.status_text, "  Can not set UART at %04X", addr);
  return 1;
}
