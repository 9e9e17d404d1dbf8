// The monitor's start-up, one visit of a port, the key dispatch and the exit.
#pragma once

extern char config_path[4096];

// Start-up steps up to the main loop; returns normally or ends the program.
void monitor_startup(const char* own_path);
// One visit of port i (the byte, the counter, one key); returns the next index.
int monitor_visit(int i);
// The endless loop: visits, and the idle call after a pass that did nothing.
[[noreturn]] void monitor_run();
// Stops the ports, closes the captures, saves the configuration, clears the screen.
void exit_sequence();
