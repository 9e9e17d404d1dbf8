// The live packet stream for Wireshark (tapline --pcapng): a copy of every
// byte the monitor takes from a port, with the time it came off the line.
// Without a stream every call costs a flag test.
#pragma once
#include <cstdint>

// 1 while a stream is wanted.
int live_stream_on();
// The monitor took byte b from port (0 to 3), which uses the UART at addr;
// the byte arrived at arrival_us on the clock_us() clock.
void live_stream_byte(int port, uint16_t addr, int b, uint64_t arrival_us);
// Called on every pass of the main loop: ends packets whose port has gone
// silent, and looks for a reader of a FIFO.
void live_stream_tick();
