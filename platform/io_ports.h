// Byte-wide I/O port access: the UART registers and the interrupt controllers.
#pragma once
#include <cstdint>

// Reads one byte from an I/O port. An address where no device answers reads 0xFF.
uint8_t inp(uint16_t port);
// Writes one byte to an I/O port; a pending interrupt may be taken right after.
void outp(uint16_t port, uint8_t value);
