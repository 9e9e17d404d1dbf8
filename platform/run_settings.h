// Settings this run takes from outside the settings file: the ports its
// command line wires and the line settings given with the wiring or on the
// command line. They hold for this run only.
#pragma once
#include <cstdint>

// The line settings given for one UART; a field of 0 was not given.
struct GivenLine {
  int32_t baud;
  char parity;     // 'N', 'O' or 'E'
  int16_t word;    // 5 to 8
  int16_t stop;    // 1 or 2
  char handshake;  // 'N', 'X' or 'H'
};

// How many ports the command line wires for this run (1 to 4), COM1 onwards
// at the default addresses and IRQs; 0 when the settings decide.
int run_port_count();
// The UART of port (0 to run_port_count() - 1) in this run. Returns 1 with
// its address and IRQ, 0 for a port the run does not wire.
int run_port_uart(int port, uint16_t* addr, int16_t* irq);
// The line settings given for the UART at addr. Returns 1 when any field is
// given, 0 (every field 0) when none is.
int given_line(uint16_t addr, GivenLine* out);
