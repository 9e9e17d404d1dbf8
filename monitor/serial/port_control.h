// Starting and stopping a port: vectors, controller masks, line settings.
#pragma once
#include <cstdint>

#include "platform/interrupts.h"

// The vector found on each setup number's line before its first start.
extern isr_t saved_vector[4];

int comstart(int setup, int16_t irq, uint16_t addr, int32_t baud, char parity, int16_t word, int16_t stop);
void comstop(int setup, int16_t irq, uint16_t addr);
int port_restart(int setup);
// The rate the UART makes nearest to baud, as port_restart rounds it.
int32_t makeable_rate(int32_t baud);
void port_stop(int setup);
