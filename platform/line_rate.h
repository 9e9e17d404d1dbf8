// Line rates beyond what the UART's divisor latch can express. The 8250
// family divides a 115200 base rate by a 16-bit divisor, so 115200 (divisor
// 1) is its fastest rate; the hosted UARTs run any faster rate their line
// takes through this call, made after the divisor has been set to 1. Writing
// the divisor latch again ends it.
#pragma once
#include <cstddef>
#include <cstdint>

// Returns 0 when the UART at addr now runs its line at rate; otherwise 1,
// with the reason in why (no UART there, or the line's device refuses the
// rate, in the device's words).
int uart_fast_rate(uint16_t addr, int32_t rate, char* why, size_t room);
