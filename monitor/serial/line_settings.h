// Programming a UART's rate and character format, and reading back what the
// chip then holds into the port's status text: the text tells the user the
// line is really set as asked, or that no UART answered at the address.
#pragma once
#include <cstdint>

#include "platform/interrupts.h"

int comconfig(int setup, uint16_t addr, int32_t baud, char parity, int16_t word, int16_t stop);
