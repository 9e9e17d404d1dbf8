// The transmit-empty interrupt as the transmitter's on switch: while it is
// enabled every empty transmit holding register brings the transmit handler.
#include "monitor/serial/uart_registers.h"
#include "monitor/serial/transmit_switch.h"
#include "platform/io_ports.h"

void transmit_interrupt_on(const PortRec& p) {
  uint8_t ier = inp(static_cast<uint16_t>(p.addr + UART_IER));
  if (!(ier & IER_THRE)) outp(static_cast<uint16_t>(p.addr + UART_IER), static_cast<uint8_t>(ier | IER_THRE));
}

void transmit_interrupt_off(const PortRec& p) {
  uint8_t ier = inp(static_cast<uint16_t>(p.addr + UART_IER));
  if (ier & IER_THRE) outp(static_cast<uint16_t>(p.addr + UART_IER), static_cast<uint8_t>(ier & ~IER_THRE));
}

void hold_transmitter(const PortRec& p) {
  if (p.xoff_pending || p.xon_pending) return;
  transmit_interrupt_off(p);
}

bool cts_holds(const PortRec& p) { return p.handshake == HANDSHAKE_RTS_CTS && !(p.msr & MSR_CTS); }
