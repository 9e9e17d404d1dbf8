// The CPU's interrupt side: the vector table, the interrupt flag and the idle call.
#pragma once

// An interrupt service routine. It runs with interrupts disabled on entry and
// the flag is restored when it returns.
using isr_t = void (*)();

// Reads and writes entry n (0 to 255) of the interrupt vector table.
isr_t get_vector(int n);
void set_vector(int n, isr_t handler);

// Clears and sets the maskable interrupt flag. enable() may deliver at once.
void disable();
void enable();

// Gives up the processor until something may have happened: input, a line
// event, a screen frame, or a short time-out. Pending interrupts are delivered.
void cpu_idle();
