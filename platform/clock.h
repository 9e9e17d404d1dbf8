// A millisecond clock for the few things the monitor times itself: how long
// a modem control line is held low for a pulse, how long a break lasts.
#pragma once
#include <cstdint>

// Milliseconds from an arbitrary start; wraps after 49 days, so compare
// times by their difference.
uint32_t clock_ms();
// The next idle wait returns by time at (of clock_ms) at the latest, so a
// timed step is not held back by a quiet machine.
void wake_at_ms(uint32_t at);
