// Other programs' share of the ports: a copy of every byte the monitor takes
// from a port, and the bytes other programs want sent on a port. Ports are
// the monitor's port indexes 0 to 3. Without anyone sharing, every call
// costs a flag test.
#pragma once
#include <cstdint>

// The monitor took byte b from port (after capturing it); arrival_us is
// when it entered the process (clock_us clock), 0 when unknown.
void share_received(int port, int b, uint64_t arrival_us);
// The next byte another program sent for port, -1 for none. It stays the
// next byte until share_input_taken, so a byte the port cannot queue yet is
// offered again later and never lost.
int share_input(int port);
void share_input_taken(int port);
// Port uses the UART at addr (so a copy can say which way a tap's bytes went).
void share_port_address(int port, uint16_t addr);
// The line of port changed its state ("up", "down", ...); text names the
// wiring and the reason.
void share_line_state(int port, const char* state, const char* text);
