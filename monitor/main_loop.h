// The monitor's main loop: one visit of a port, and the endless loop.
#pragma once
#include <cstdint>

// 1 when the last visit moved a byte or read a key; the loop gives up the
// processor after a whole pass over the ports in which no visit did.
extern int16_t visit_busy;

// One visit of port i (the byte, the counter, one key); returns the next index.
int monitor_visit(int i);

// The visit without the key: at most one received byte of port i to the
// captures and the screen, its counter, the receive error, the lines'
// notices and the end of a pulse or break that is due. Returns 1 when a
// byte moved.
int visit_port(int i);

// The endless loop: visits, and the idle call after a pass that did nothing.
[[noreturn]] void monitor_run();
