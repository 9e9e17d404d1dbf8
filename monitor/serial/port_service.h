// Interrupt service and XON/XOFF flow control; the foreground's send and receive.
#pragma once
#include <cstdint>

#include "monitor/port_rec.h"
#include "monitor/serial/port_transfer.h"
#include "platform/interrupts.h"

void comisr0();
void comisr1();
void comisr2();
void comisr3();
void comrxint(int setup);
void comtxint(int setup);
void commsr(int setup);
// RTS/CTS flow control of the receive direction: RTS on (open) or off.
void rts_flow(int setup, bool open);
int comsend(uint8_t byte);
// The oldest received byte of a running port, or -1 (none, or no such
// port). In line: the main loop takes every byte with it.
inline int comrecv(int setup) {
  if (setup < 0 || setup > 3) return -1;
  PortRec& p = ports[setup];
  if (!p.active) return -1;
  if (p.rx_enabled != 1) reopen_receiver(setup);
  // Interrupts off around the take, so the service routine never sees a
  // half-updated queue.
  uint8_t byte;
  disable();
  int16_t at = p.rxq_ptr->head;
  bool taken = queue_get(*p.rxq_ptr, byte);
  if (taken) p.rx_taken_us = p.rx_stamps[at];
  enable();
  return taken ? byte : -1;
}
