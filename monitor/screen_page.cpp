// The page shown over the screen and the visits that go on under it.
#include "monitor/screen_page.h"

#include <cstring>

#include "common/screen.h"
#include "monitor/main_loop.h"
#include "monitor/port_rec.h"
#include "platform/console.h"
#include "platform/interrupts.h"

int16_t page_shown = 0;

namespace {

// The monitor's screen while a page is shown, as large as the adapter's
// segment so that a write past the 2000 visible cells lands where it would
// on the adapter, in memory nobody shows; and the real screen buffer.
constexpr size_t SCREEN_CELLS = 2000;
uint16_t kept_screen[16384];
uint16_t* real_screen = nullptr;

}  // namespace

void page_open() {
  real_screen = video_base;
  std::memcpy(kept_screen, real_screen, SCREEN_CELLS * sizeof kept_screen[0]);
  clear_rows(0, 25);
  video_base = kept_screen;
  page_shown = 1;
}

void page_close() {
  if (!page_shown) return;
  std::memcpy(real_screen, kept_screen, SCREEN_CELLS * sizeof kept_screen[0]);
  video_base = real_screen;
  page_shown = 0;
  cursor_to_cell(ports[selected].cursor);
}

void page_draw_begin() {
  if (page_shown) video_base = real_screen;
}

void page_draw_end() {
  if (page_shown) video_base = kept_screen;
}

int page_poll(int* c, int* ext) {
  int moved = 0;
  for (int i = 0; i < port_count; ++i) moved |= visit_port(i);
  if (key_waiting()) {
    *ext = 0;
    *c = read_key();
    if (*c == 0 && key_waiting()) *ext = read_key();
    return 1;
  }
  if (!moved) cpu_idle();
  return 0;
}
