// What the line of each UART is doing, so that the program can tell the user
// when a line does not work: a device missing or held by another program, a
// peer that refuses the connection, and why, in plain words.
#pragma once
#include <cstdint>

// States of a line.
enum : int16_t {
  LINE_NONE = -1,     // no UART at that address
  LINE_WORKING = 0,   // carries data as wired
  LINE_WAITING = 1,   // nothing wrong; nobody at the far end yet
  LINE_BACK = 2,      // working again after it was lost, for a few seconds
  LINE_DOWN = 3,      // not working; tried again every second
  LINE_FAULT = 4,     // not working as wired, not tried again (or working only in part)
};

struct LineReport {
  int16_t state;
  char why[96];       // plain words ("not found"); empty while working
  char wiring[256];   // what the line is wired to, as written
  int16_t irq;
  uint64_t bytes_in;  // bytes received from the line
  uint64_t bytes_out; // bytes handed to the line
  // What was last applied to the line side (applied is 0 until something was).
  int16_t applied;
  uint32_t rate;      // 0 when the divisor is 0
  int16_t data_bits;
  char parity;        // 'N', 'O', 'E', 'M' or 'S'
  int16_t stop_bits;
  int16_t dtr;
  int16_t rts;
  // A remark on a working line for its status row ("tap line, listening");
  // empty when it has none.
  char note[32];
  // Breaks, and bytes with a parity or a framing error, the line reported
  // since its UART was fitted.
  uint32_t breaks;
  uint32_t parity_errors;
  uint32_t framing_errors;
  // A tap's line: its bytes an application that did not read them lost
  // (the line's port still heard them).
  uint64_t app_dropped;
};

// A number that moves whenever the state of any line may have changed, so
// that a caller asks again only then. Cheap enough to call at every visit.
uint32_t line_changes();
// The report of the UART at base address addr. Returns 0, or 1 with state
// LINE_NONE and every other field empty when no UART is there.
int line_report(uint16_t addr, LineReport* report);
