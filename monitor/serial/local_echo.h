// Local echo: the bytes a port sends (typed keys, function-key strings, its
// own XON and XOFF), kept as the transmitter takes them so the main loop can
// show them in the port's windows. Never captured, never counted.
#pragma once
#include <cstdint>

extern uint8_t echo_on[4];

// Called by the transmit handler for every byte it writes to the UART.
void echo_sent(int setup, uint8_t byte);
// The oldest sent byte not yet shown, or -1. A port without echo has none.
int echo_take(int setup);
// Echo on or off; turning it on starts with nothing kept.
void echo_toggle(int setup);
