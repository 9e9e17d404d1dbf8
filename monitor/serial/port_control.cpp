// Bringing a port into interrupt-driven service and taking it out again: the
// interrupt line's vector and controller mask, the UART's modem control and
// interrupt enable, and the rounding of the rate before each start.
#include "monitor/serial/port_control.h"
#include "monitor/serial/line_settings.h"

#include <cstring>

#include "monitor/port_rec.h"
#include "monitor/serial/line_control.h"
#include "monitor/serial/port_service.h"
#include "monitor/serial/uart_registers.h"
#include "platform/io_ports.h"
#include "platform/process.h"

isr_t saved_vector[4];

namespace {

const isr_t service_routines[4] = {comisr0, comisr1, comisr2, comisr3};

// Where an interrupt line arrives: its controller's command port (the mask
// register is the next one), its bit in that mask, and its vector. Line 2 is
// an ordinary master line; a slave line is unmasked at the slave alone.
struct IrqRoute {
  uint16_t pic_port;
  uint8_t mask_bit;
  int vector;
};

IrqRoute route_of(int16_t irq) {
  uint8_t bit = static_cast<uint8_t>(1u << (irq & 7));
  if (irq < 8) return {0x20, bit, irq + 8};
  return {0xA0, bit, irq + 0x68};
}

[[noreturn]] void setup_number_fault(const char* message) {
  print_text(message);
  print_text("\r\n");
  program_exit(0);
}

void set_status(PortRec& p, const char* text) {
  std::strncpy(p.status_text, text, sizeof p.status_text - 1);
  p.status_text[sizeof p.status_text - 1] = 0;
}

}  // namespace

// The rate the UART can make nearest to baud. Up to the base rate that is
// 115200 over a whole divisor; a rate of 1 needs a divisor wider than the
// 16-bit latch, so it becomes 2, the slowest rate whose divisor reads back.
// Faster rates are kept: the line's device decides at the start whether it
// runs them. A rate of 0 or below is left as it is for the start to reject.
int32_t makeable_rate(int32_t baud) {
  if (baud <= 0) return baud;
  int32_t divisor = 115200 / baud;
  if (divisor == 0) return baud;
  if (divisor > 57600) divisor = 57600;
  return 115200 / divisor;
}

int comstart(int setup, int16_t irq, uint16_t addr, int32_t baud, char parity, int16_t word, int16_t stop) {
  if (setup < 0 || setup > 3) setup_number_fault("Invalid setup number for comstart");
  PortRec& p = ports[setup];
  if (irq < 2 || irq > 15) {
    p.active = 0;
    set_status(p, "Invalid IRQ");
    return 1;
  }
  for (int other = 0; other < port_count && other < 4; ++other) {
    if (other != setup && ports[other].active == 1 && ports[other].irq == irq) {
      p.active = 0;
      set_status(p, "IRQ Conflict");
      return 1;
    }
  }
  // A UART serves one port: a second start on its registers would take
  // them over, and stopping either port would silence the other.
  for (int other = 0; other < port_count && other < 4; ++other) {
    int apart = static_cast<int>(ports[other].addr) - static_cast<int>(addr);
    if (other != setup && ports[other].active == 1 && apart > -8 && apart < 8) {
      p.active = 0;
      set_status(p, "Addr Conflict");
      return 1;
    }
  }

  IrqRoute route = route_of(irq);
  // A start without a stop in between finds its own routine on the line;
  // what was there before the first start stays the vector to give back.
  isr_t found = get_vector(route.vector);
  if (found != service_routines[setup]) saved_vector[setup] = found;
  disable();
  set_vector(route.vector, service_routines[setup]);
  enable();

  if (comconfig(setup, addr, baud, parity, word, stop)) {
    p.active = 0;
    // The port stays down and will not be stopped, so the line gets its
    // vector back now.
    disable();
    set_vector(route.vector, saved_vector[setup]);
    enable();
    return 1;
  }

  disable();
  // Under RTS/CTS flow control the line's own handshake is switched on too
  // (the device's, or the remote server's).
  uint8_t mcr = p.handshake == HANDSHAKE_RTS_CTS ? MCR_RUNNING | MCR_AUTO_FLOW : MCR_RUNNING;
  outp(static_cast<uint16_t>(addr + UART_MCR), mcr);
  outp(static_cast<uint16_t>(addr + UART_IER), IER_ALL);
  p.pic_port = static_cast<int16_t>(route.pic_port);
  uint16_t mask_port = static_cast<uint16_t>(route.pic_port + 1);
  outp(mask_port, static_cast<uint8_t>(inp(mask_port) & (0xFF - route.mask_bit)));
  enable();

  commsr(setup);
  p.active = 1;
  return 0;
}

void comstop(int setup, int16_t irq, uint16_t addr) {
  if (setup < 0 || setup > 3) setup_number_fault("Invalid number for comstop");
  PortRec& p = ports[setup];
  if (!p.active) return;
  IrqRoute route = route_of(irq);
  disable();
  outp(static_cast<uint16_t>(addr + UART_IER), 0);
  outp(static_cast<uint16_t>(addr + UART_MCR), 0);
  uint16_t mask_port = static_cast<uint16_t>(p.pic_port + 1);
  outp(mask_port, static_cast<uint8_t>(inp(mask_port) | route.mask_bit));
  set_vector(route.vector, saved_vector[setup]);
  enable();
}

int port_restart(int setup) {
  if (setup < 0 || setup > 3) setup_number_fault("Invalid setup number for comstart");
  PortRec& p = ports[setup];
  p.tx_enabled = 1;
  p.rx_enabled = 1;
  p.xon_pending = 0;
  p.xoff_pending = 0;
  p.baud = makeable_rate(p.baud);
  return comstart(setup, p.irq, p.addr, p.baud, p.parity, p.word, p.stop);
}

void port_stop(int setup) {
  if (setup < 0 || setup > 3) setup_number_fault("Invalid number for comstop");
  // A pulse or break in progress ends with the port; no break outlives it.
  line_timer_end(setup);
  comstop(setup, ports[setup].irq, ports[setup].addr);
}
