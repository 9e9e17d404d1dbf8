// Interrupt service and XON/XOFF flow control; the foreground's send and receive.
#pragma once
#include <cstdint>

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
// comsend on a given port: what another program sends through the port's socket.
int comsend_to(int setup, uint8_t byte);
int comrecv(int setup);
int comsendstr(const char* command);
