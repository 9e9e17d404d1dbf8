// A page over the whole screen (the help page, the wiring overview) while the
// ports go on. The monitor's screen is kept aside meanwhile and everything
// the visits write (received bytes, counters, modem lines, line notices)
// lands there, so it comes back as it would look had the page not been shown.
#pragma once
#include <cstdint>

// 1 while a page is shown.
extern int16_t page_shown;

// Puts the monitor's screen aside and blanks the real one for the page.
void page_open();
// Gives the monitor its screen back, with what was written to it meanwhile.
void page_close();
// Between these two the screen writers draw on the page; outside them they
// draw on the monitor's screen kept aside.
void page_draw_begin();
void page_draw_end();
// One pass of visits over the ports, then the key if one is waiting: returns
// 1 with its first byte in *c and its extended code in *ext (0 for a plain
// key). A pass that moved nothing gives up the processor first.
int page_poll(int* c, int* ext);
