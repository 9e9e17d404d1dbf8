// The transmit-empty interrupt as the transmitter's on switch: while it is
// enabled every empty transmit holding register brings the transmit handler.
#pragma once
#include <cstdint>

#include "monitor/port_rec.h"

// Interrupt enable register bit 1 on / off; the register is written only when
// the bit changes.
void transmit_interrupt_on(const PortRec& p);
void transmit_interrupt_off(const PortRec& p);

// Stops the transmit interrupt for data while the peer holds the port, but
// leaves it on while an XON or XOFF of the port's own is still to go out.
void hold_transmitter(const PortRec& p);
