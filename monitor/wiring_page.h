// The wiring overview (Alt-W): for each port its address and IRQ, what its
// line is wired to, what the line is doing, the bytes that crossed it and
// what was last applied to it. Any key closes it.
#pragma once
#include <cstddef>

#include "platform/line_state.h"

// The state of a line in words for the page: "working", "not found,
// retrying every second", "waiting: nobody holds it".
void line_state_words(const LineReport& r, char* out, size_t room);
// What was last applied to a line: "9600 baud 8N1, DTR on, RTS off".
void applied_words(const LineReport& r, char* out, size_t room);

// Shows the page until a key, which only closes it. Does nothing while a
// form is open, so that the form keeps every key meant for it.
void show_wiring_page();
