// Placeholder until the serial driver lands: every port is inactive.
#include "monitor/serial/port_service.h"

void comisr0() {}
void comisr1() {}
void comisr2() {}
void comisr3() {}
void comrxint(int) {}
void comtxint(int) {}
void commsr(int) {}
int comsend(uint8_t) { return 0; }
int comrecv(int) { return -1; }
int comsendstr(const char*) { return 0; }
