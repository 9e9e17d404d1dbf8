// The ports' interrupt service: one routine per setup number serves its UART
// until nothing is pending, taking received bytes into the receive queue,
// feeding the transmitter from the transmit queue, and running XON/XOFF flow
// control both ways. It writes the flow and modem-line indicators itself.
#include "monitor/serial/port_service.h"

#include "common/screen.h"
#include "monitor/status_rows.h"
#include "monitor/port_rec.h"
#include "monitor/serial/local_echo.h"
#include "monitor/serial/uart_registers.h"
#include "monitor/serial/transmit_switch.h"
#include "platform/interrupts.h"
#include "platform/io_ports.h"
#include "platform/time_stamps.h"

namespace {

enum : int { CAUSE_MODEM = 0, CAUSE_TX_EMPTY = 2, CAUSE_RX_DATA = 4, CAUSE_LINE = 6, CAUSE_TIMEOUT = 0x0C };

// The last flow event, at columns 45 and 46 of the port's status row (none
// while the window lies off the screen).
void show_flow(int setup, const char* text) {
  int row = status_row(setup);
  if (row >= 0) put_text(static_cast<int16_t>(row * 80 + 45), static_cast<uint16_t>(border1), text);
}

// One XON or XOFF of the port's own onto the line, with its indicator.
void send_flow_byte(int setup, uint8_t byte, const char* indicator) {
  outp(static_cast<uint16_t>(ports[setup].addr + UART_DATA), byte);
  echo_sent(setup, byte);
  show_flow(setup, indicator);
}

// The cause an identification value names. A UART whose FIFOs were left on
// sets bits 6 and 7 and may report the character time-out, which means data
// waiting; both are served by their low bits.
int cause_of(uint8_t iir) {
  int cause = iir & 0x0E;
  return cause == CAUSE_TIMEOUT ? CAUSE_RX_DATA : cause;
}

// Data queued to send, or a flow byte of the port's own waiting.
bool has_output(const PortRec& p) { return p.txq_ptr->count > 0 || p.xoff_pending || p.xon_pending; }

// The peer's XON or XOFF, under XON/XOFF flow control: it starts or stops
// the transmitter and is neither counted nor queued.
[[gnu::noinline]] void take_flow_byte(int setup, uint8_t byte) {
  PortRec& p = ports[setup];
  if (byte == XON) {
    p.tx_enabled = 1;
    transmit_interrupt_on(p);
    show_flow(setup, "<1");
    return;
  }
  p.tx_enabled = 0;
  hold_transmitter(p);
  show_flow(setup, "<0");
}

// The receive queue at its high mark with the receiver open: an XOFF of the
// port's own is sent, or RTS goes off, which stops the peer at the same mark.
[[gnu::noinline]] void receiver_full(int setup) {
  PortRec& p = ports[setup];
  if (p.handshake == HANDSHAKE_XON) {
    p.xoff_pending = 1;
    transmit_interrupt_on(p);
  }
  if (p.handshake == HANDSHAKE_RTS_CTS) rts_flow(setup, false);
}

// The received data interrupt: one byte from the data register into the
// receive queue, or the peer's flow byte. In line in the service loop, as
// it runs for every byte received.
[[gnu::always_inline]] inline void receive_byte(int setup) {
  PortRec& p = ports[setup];
  uint8_t byte = inp(static_cast<uint16_t>(p.addr + UART_DATA));
  if ((byte == XON || byte == XOFF) && p.handshake == HANDSHAKE_XON) {
    take_flow_byte(setup, byte);
    return;
  }
  ++p.rx_count;
  ByteQueue& q = *p.rxq_ptr;
  p.rx_error = queue_put(q, byte) ? 0 : 1;
  if (!p.rx_error) p.rx_stamps[q.tail] = rx_arrival_us(p.addr);
  if (q.count >= RX_HIGH_WATER && p.rx_enabled) receiver_full(setup);
}

void serve(int setup) {
  PortRec& p = ports[setup];
  enable();
  for (;;) {
    uint8_t iir = inp(static_cast<uint16_t>(p.addr + UART_IIR));
    if (iir & IIR_NONE_PENDING) break;
    int cause = cause_of(iir);
    // A received byte also restarts a transmitter left off with something
    // to send; with nothing to send the switch would only be thrown back.
    if (cause >= CAUSE_RX_DATA && p.tx_enabled && has_output(p)) transmit_interrupt_on(p);
    switch (cause) {
      case CAUSE_MODEM:
        commsr(setup);
        break;
      case CAUSE_TX_EMPTY:
        comtxint(setup);
        break;
      case CAUSE_RX_DATA:
        receive_byte(setup);
        break;
      case CAUSE_LINE:
        p.lsr = inp(static_cast<uint16_t>(p.addr + UART_LSR));
        break;
      default:
        // No 8250-family cause looks like this; the reads that clear every
        // status cause keep the loop from seeing it for ever.
        p.lsr = inp(static_cast<uint16_t>(p.addr + UART_LSR));
        if (p.lsr & LSR_DATA_READY) receive_byte(setup);
        commsr(setup);
        break;
    }
  }
  if (p.pic_port == 0xA0) outp(0x20, 0x20);
  outp(static_cast<uint16_t>(p.pic_port), 0x20);
}

}  // namespace

void comisr0() { serve(0); }
void comisr1() { serve(1); }
void comisr2() { serve(2); }
void comisr3() { serve(3); }

void comrxint(int setup) { receive_byte(setup); }

void comtxint(int setup) {
  PortRec& p = ports[setup];
  if (p.xoff_pending == 1) {
    send_flow_byte(setup, XOFF, ">0");
    p.xoff_pending = 0;
    p.rx_enabled = 0;
    return;
  }
  if (p.xon_pending == 1) {
    send_flow_byte(setup, XON, ">1");
    p.xon_pending = 0;
    p.rx_enabled = 1;
    return;
  }
  // Queued data waits while the peer has stopped the port, even when an XON
  // or XOFF of the port's own brought this interrupt.
  uint8_t byte;
  if (p.tx_enabled && !cts_holds(p) && queue_get(*p.txq_ptr, byte)) {
    ++p.tx_count;
    outp(static_cast<uint16_t>(p.addr + UART_DATA), byte);
    echo_sent(setup, byte);
    return;
  }
  transmit_interrupt_off(p);
}

void rts_flow(int setup, bool open) {
  PortRec& p = ports[setup];
  p.rx_enabled = open ? 1 : 0;
  uint16_t mcr = static_cast<uint16_t>(p.addr + UART_MCR);
  uint8_t v = inp(mcr);
  outp(mcr, static_cast<uint8_t>(open ? v | MCR_RTS : v & ~MCR_RTS));
  show_flow(setup, open ? ">1" : ">0");
}

void commsr(int setup) {
  PortRec& p = ports[setup];
  bool held = cts_holds(p);
  p.msr = inp(static_cast<uint16_t>(p.addr + UART_MSR));
  draw_modem_lines(setup);
  if (p.handshake != HANDSHAKE_RTS_CTS || held == cts_holds(p)) return;
  // CTS is the peer's XON and XOFF.
  if (held) {
    show_flow(setup, "<1");
    if (p.tx_enabled) transmit_interrupt_on(p);
  } else {
    show_flow(setup, "<0");
  }
}
