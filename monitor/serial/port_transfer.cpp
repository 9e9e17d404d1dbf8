// The foreground's side of a port: queueing bytes to send on the selected
// port (typed keys, function-key strings) and the receive side's low mark
// (the take of a received byte itself is in line, in port_service.h). Each
// queue operation runs with interrupts off, so the service routine never
// sees a half-updated queue.
#include "common/screen.h"
#include "monitor/status_rows.h"
#include "monitor/port_rec.h"
#include "monitor/serial/port_service.h"
#include "monitor/serial/port_transfer.h"
#include "monitor/serial/uart_registers.h"
#include "monitor/serial/transmit_switch.h"
#include "platform/interrupts.h"

namespace {

bool is_port(int index) { return index >= 0 && index <= 3; }

}  // namespace

int comsend(uint8_t byte) { return comsend_to(selected, byte); }

int comsend_to(int setup, uint8_t byte) {
  if (!is_port(setup)) return 0;
  PortRec& p = ports[setup];
  if (!p.active) return 0;
  disable();
  int queued = queue_put(*p.txq_ptr, byte);
  enable();
  if (p.tx_enabled)
    transmit_interrupt_on(p);
  else
    hold_transmitter(p);
  return queued;
}

// A receiver the port stopped asks the peer to go on once its queue has
// drained to the low mark, counted before the byte comrecv takes. Out of
// line: the receiver is open for nearly every take.
void reopen_receiver(int setup) {
  PortRec& p = ports[setup];
  if (p.handshake == HANDSHAKE_XON && p.rxq_ptr->count <= RX_LOW_WATER && p.rx_enabled != 1) {
    p.xon_pending = 1;
    transmit_interrupt_on(p);
  }
  if (p.handshake == HANDSHAKE_RTS_CTS && p.rxq_ptr->count <= RX_LOW_WATER && p.rx_enabled != 1) rts_flow(setup, true);
}

int comsendstr(const char* command) {
  for (const char* c = command; *c; ++c) {
    if (!comsend(static_cast<uint8_t>(*c))) {
      int row = status_row(selected);
      if (row >= 0) put_text(static_cast<int16_t>(row * 80 + STATUS_COUNT_COLUMN), static_cast<uint16_t>(border1), "Send Err");
      break;
    }
  }
  return 0;
}
