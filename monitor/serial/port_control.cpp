// Placeholder until the serial driver lands: no port starts.
#include "monitor/serial/port_control.h"

#include <cstring>

#include "monitor/port_rec.h"

isr_t saved_vector[4];

int comstart(int setup, int16_t, uint16_t, int32_t, char, int16_t, int16_t) {
  ports[setup].active = 0;
  std::strcpy(ports[setup].status_text, "No driver");
  return 1;
}
void comstop(int, int16_t, uint16_t) {}
int comconfig(int, uint16_t, int32_t, char, int16_t, int16_t) { return 1; }
int port_restart(int setup) {
  PortRec& p = ports[setup];
  return comstart(setup, p.irq, p.addr, p.baud, p.parity, p.word, p.stop);
}
void port_stop(int setup) { comstop(setup, ports[setup].irq, ports[setup].addr); }
