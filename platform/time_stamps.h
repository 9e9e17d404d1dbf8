// Times for the record of what arrived: the machine's clock, the calendar,
// and when each received byte came off its line.
#pragma once
#include <cstdint>

// Microseconds on the machine's steady clock as of its latest reading
// (never read afresh here, so a loop may ask at every pass).
uint64_t clock_us();

// The calendar time of a clock_us() reading: microseconds since
// 1970-01-01 00:00:00 UTC.
uint64_t calendar_us(uint64_t clock);

// When the byte the program read last from the receive register of the UART
// at base address addr entered the process, on the clock_us() clock: the
// time its line's read took it from the kernel. 0 when nothing is known of
// it. The service routine asks right after each read of the data register
// and keeps the answer beside the byte in its receive queue, so a byte it
// keeps for itself (a flow byte) or a full queue drops takes its own time
// with it and no other byte's.
uint64_t rx_arrival_us(uint16_t addr);

// That an output wants the times of what the UART at base address addr
// receives. Every line is read, and its bytes stamped, as they arrive
// whatever is said here; kept for the outputs that say it.
void rx_times_wanted(uint16_t addr, bool wanted);

// Whether the user wants time files beside the captures.
bool time_files_wanted();

// The program's name and version for the records it writes ("1.1.0").
const char* program_version_text();
