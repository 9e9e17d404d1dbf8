// Received text in a window: cells left to right, row after row, wrapping at
// column 79 and scrolling the window up when its last cell is passed. The
// screen buffer is the only store of a window's contents. Each port's view
// decides the text a byte becomes, in its window and the combined one.
#include "monitor/window_output.h"

#include <cstring>

#include "common/mnemonics.h"
#include "common/screen.h"
#include "monitor/port_rec.h"
#include "platform/interrupts.h"

uint8_t port_view[4];

namespace {

// Per window: the port whose CR the text view has just shown as a new row,
// and where that left the cursor. An LF of that port right after it, with
// the cursor still there, belongs to the same line end.
int8_t cr_of[5] = {-1, -1, -1, -1, -1};
int16_t cr_at[5];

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

// The text view's line end: the cursor to column 0 of the next row,
// scrolling when it is on the bottom row.
void new_row(int w) {
  PortRec& p = ports[w];
  int first = p.top * 80;
  if (p.cursor < first || p.cursor > p.bottom * 80 + 79) p.cursor = static_cast<int16_t>(first);
  if (p.cursor / 80 >= p.bottom) {
    scroll_up(p);
    p.cursor = static_cast<int16_t>(p.bottom * 80);
  } else {
    p.cursor = static_cast<int16_t>((p.cursor / 80 + 1) * 80);
  }
}

// Cells at a usable window's cursor, the cursor moved on past each: the
// window's bounds are worked out once for all of them.
void put_cells(PortRec& p, uint16_t attr, const char* text, int count) {
  int first = p.top * 80;
  int last = p.bottom * 80 + 79;
  int cursor = p.cursor;
  if (cursor < first || cursor > last) cursor = first;
  uint16_t high = static_cast<uint16_t>((attr & 0xFF) << 8);
  for (int k = 0; k < count; ++k) {
    video_base[cursor] = static_cast<uint16_t>(high | static_cast<unsigned char>(text[k]));
    if (++cursor > last) {
      cursor = p.bottom * 80;
      scroll_up(p);
    }
  }
  p.cursor = static_cast<int16_t>(cursor);
}

// b as window w shows it for port's view; mnemonic is byte_mnemonic(b),
// looked up once for both windows a byte goes to. Kept out of line, so that
// the bytes that take the short way (show_cell) do not pay for its registers.
[[gnu::noinline]] void show_in(int w, int port, int b, uint16_t attr, const char* mnemonic) {
  if (!window_usable(w)) return;
  PortRec& p = ports[w];
  uint8_t view = port_view[port];
  if (view == VIEW_HEX) {
    static const char digits[] = "0123456789ABCDEF";
    const char hex[3] = {digits[(b >> 4) & 0xF], digits[b & 0xF], ' '};
    put_cells(p, attr, hex, 3);
    return;
  }
  if (view == VIEW_TEXT && (b == 0x0D || b == 0x0A)) {
    bool same_line_end = b == 0x0A && cr_of[w] == port && cr_at[w] == p.cursor;
    cr_of[w] = b == 0x0D ? static_cast<int8_t>(port) : -1;
    if (!same_line_end) new_row(w);
    cr_at[w] = p.cursor;
    return;
  }
  cr_of[w] = -1;
  if (!mnemonic) {
    const char ch = static_cast<char>(b);
    put_cells(p, attr, &ch, 1);
    return;
  }
  put_cells(p, attr, mnemonic, static_cast<int>(std::strlen(mnemonic)));
}

// What show_in does with a byte that is one cell in its view (printable, no
// line end of the text view, not the hex view).
void show_cell(int w, uint16_t attr, char ch) {
  if (!window_usable(w)) return;
  cr_of[w] = -1;
  put_cells(ports[w], attr, &ch, 1);
}

}  // namespace

const char* view_name(int port) {
  static const char* const names[VIEW_COUNT] = {"", "HEX", "TXT"};
  return port >= 0 && port <= 3 && port_view[port] < VIEW_COUNT ? names[port_view[port]] : "";
}

uint16_t echo_attr(uint16_t attr) {
  uint16_t a = attr & 0x7F;
  uint16_t swapped = static_cast<uint16_t>(((a & 0x07) << 4) | ((a >> 4) & 0x07));
  return swapped == a ? static_cast<uint16_t>(a ^ 0x08) : swapped;
}

void show_port_byte(int i, int b, bool sent) {
  if (i < 0 || i > 3) return;
  const PortRec& p = ports[i];
  uint8_t view = port_view[i];
  // Most bytes are printable (no mnemonic, and so no line end either) and a
  // single cell in both windows: those take the short way.
  if (b >= 0x20 && b <= 0x7E && view != VIEW_HEX) {
    uint16_t attr = sent ? echo_attr(p.color1) : static_cast<uint16_t>(p.color1);
    show_cell(i, attr, static_cast<char>(b));
    show_cell(port_count, attr, static_cast<char>(b));
    return;
  }
  const char* mnemonic = byte_mnemonic(static_cast<unsigned char>(b));
  uint16_t attr = static_cast<uint16_t>(mnemonic ? p.color2 : p.color1);
  if (sent) attr = echo_attr(attr);
  show_in(i, i, b, attr, mnemonic);
  show_in(port_count, i, b, attr, mnemonic);
}

void window_put_char(int w, uint16_t attr, char ch) {
  if (window_usable(w)) put_cells(ports[w], attr, &ch, 1);
}

void window_put_text(int w, uint16_t attr, const char* text) {
  if (window_usable(w)) put_cells(ports[w], attr, text, static_cast<int>(std::strlen(text)));
}

void window_clear(int w) {
  if (!window_usable(w)) return;
  PortRec& p = ports[w];
  clear_rows(p.top, static_cast<int16_t>(p.bottom + 1));
  p.cursor = static_cast<int16_t>(p.top * 80);
  cursor_to_cell(p.cursor);
}
