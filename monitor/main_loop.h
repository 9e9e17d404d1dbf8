// The monitor's start-up, one visit of a port, the key dispatch and the exit.
#pragma once
#include <cstdint>

#include "platform/console.h"

extern char config_path[4096];

// 1 when the last visit moved a byte or read a key; the loop gives up the
// processor after a whole pass over the ports in which no visit did.
extern int16_t visit_busy;

// Start-up steps up to the main loop; returns normally or ends the program.
void monitor_startup(const char* own_path);
// One visit of port i (the byte, the counter, one key); returns the next index.
int monitor_visit(int i);
// The visit without the key: at most one received byte of port i to the
// captures and the screen, its counter, the receive error, the lines'
// notices and the end of a pulse or break that is due. Returns 1 when a
// byte moved.
int visit_port(int i);
// The endless loop: visits, and the idle call after a pass that did nothing.
[[noreturn]] void monitor_run();
// Reads the waiting key and hands it to the form, the key table or the
// selected port; returns 1.
int take_waiting_key();
// Reads one key if one is waiting and hands it on; returns 1 when a key was
// read. In line: the loop polls once a visit, and there is seldom a key.
inline int poll_keyboard() { return key_waiting() ? take_waiting_key() : 0; }
// The command of one extended key code; unknown codes do nothing.
void dispatch_key(int ext);
// Stops the ports, closes the captures, saves the configuration, clears the screen.
[[noreturn]] void exit_sequence();
