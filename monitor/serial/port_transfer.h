// The foreground's side of a port: queueing bytes to send on the selected
// port (typed keys, function-key strings) and the receive side's low mark
// (the take of a received byte itself is in line, in port_service.h). Each
// queue operation runs with interrupts off, so the service routine never
// sees a half-updated queue.
#pragma once
#include <cstdint>

#include "monitor/port_rec.h"
#include "platform/interrupts.h"

// comsend on a given port: what another program sends through the port's socket.
int comsend_to(int setup, uint8_t byte);

// A stopped receiver's step at the low mark: XON, or RTS on, once the
// receive queue has drained to it.
void reopen_receiver(int setup);
int comsendstr(const char* command);
