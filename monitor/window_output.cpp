// Received text in a window: cells left to right, row after row, wrapping at
// column 79 and scrolling the window up when its last cell is passed. The
// screen buffer is the only store of a window's contents.
#include "monitor/window_output.h"

#include <cstring>

#include "common/screen.h"
#include "monitor/port_rec.h"

namespace {

// A window inside rows 1 to 22 with at least one row; the layout keeps every
// window so, and nothing is written into one that is not.
bool window_usable(int w) {
  if (w < 0 || w > 4) return false;
  const PortRec& p = ports[w];
  return p.top >= 1 && p.top <= p.bottom && p.bottom <= 22;
}

void scroll_up(const PortRec& p) {
  uint16_t* first = video_base + p.top * 80;
  std::memmove(first, first + 80, static_cast<size_t>(p.bottom - p.top) * 80 * sizeof *first);
  uint16_t* last = video_base + p.bottom * 80;
  for (int c = 0; c < 80; ++c) last[c] = BLANK_CELL;
}

}  // namespace

void window_put_char(int w, uint16_t attr, char ch) {
  if (!window_usable(w)) return;
  PortRec& p = ports[w];
  int first = p.top * 80;
  int last = p.bottom * 80 + 79;
  if (p.cursor < first || p.cursor > last) p.cursor = static_cast<int16_t>(first);
  video_base[p.cursor] = static_cast<uint16_t>((attr & 0xFF) << 8 | static_cast<unsigned char>(ch));
  if (++p.cursor > last) {
    p.cursor = static_cast<int16_t>(p.bottom * 80);
    scroll_up(p);
  }
}

void window_put_text(int w, uint16_t attr, const char* text) {
  for (; *text; ++text) window_put_char(w, attr, *text);
}

void window_clear(int w) {
  if (!window_usable(w)) return;
  PortRec& p = ports[w];
  clear_rows(p.top, static_cast<int16_t>(p.bottom + 1));
  p.cursor = static_cast<int16_t>(p.top * 80);
  cursor_to_cell(p.cursor);
}
