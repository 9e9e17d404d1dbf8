// Acting on a running port's line by key: the modem control outputs DTR and
// RTS (toggled, or pulsed low as boards with an auto-reset circuit want),
// and a break. Everything goes through the UART's modem control and line
// control registers; pulses and breaks end on the millisecond clock.
#pragma once
#include <cstdint>

enum : uint8_t { LINE_DTR = 0x01, LINE_RTS = 0x02 };

// How long a pulse holds its lines low, and how long a break lasts.
constexpr uint32_t PULSE_MS = 100;
constexpr uint32_t BREAK_MS = 250;

// The timed steps of a port: a pulse and a break in progress, each ending
// at its own time, so one started during the other leaves the other's alone.
struct LineTimer {
  uint8_t pulse_bits;  // lines held low until pulse_due_ms (LINE_DTR, LINE_RTS)
  uint8_t breaking;    // break on until break_due_ms
  uint32_t pulse_due_ms;
  uint32_t break_due_ms;
};
extern LineTimer line_timers[4];

// Each does nothing on a port that is not running; returns 1 when it acted.
int line_toggle(int setup, uint8_t bits);
int line_pulse(int setup, uint8_t bits);
int line_break(int setup);
// Ends the port's pulse or break in progress once its own time is over.
void line_timer_due(int setup);
// Ends a pulse or break whose time is over. Called at each visit, so the
// usual answer (nothing timed on the port) costs no call.
inline void line_timer_check(int setup) {
  const LineTimer& t = line_timers[setup];
  if (t.pulse_bits || t.breaking) line_timer_due(setup);
}
// Ends a pulse or break at once (the port is being stopped), and forgets
// which lines the keys made low: the next start raises them again.
void line_timer_end(int setup);
// DTR and RTS as the modem control register holds them (LINE_DTR, LINE_RTS).
uint8_t line_outputs(int setup);
// Of the lines that are low, those a key made low (a toggle or a pulse in
// progress), not a port's stop, start or settings.
uint8_t line_low_by_key(int setup);
