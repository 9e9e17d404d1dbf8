// Received text in a window: cells left to right, row after row, wrapping at
// column 79 and scrolling the window up when its last cell is passed. The
// screen buffer is the only store of a window's contents. Each port's view
// decides the text a byte becomes, in its window and the combined one.
#include "monitor/window_output.h"

#include <cstddef>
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

// Where a printable byte may take the short way in each window: the cells
// from first up to, not including, the window's last one (whose byte
// scrolls), for the bounds the window had when they were worked out (top
// and bottom as one word). A window moved since, or never written, fails
// the bounds test and takes the long way, which works them out again; an
// unusable window gets no cells at all.
struct PlainCells {
  uint32_t bounds;
  int16_t first;
  uint16_t span;
};
PlainCells plain_cells[5];

static_assert(offsetof(PortRec, bottom) == offsetof(PortRec, top) + sizeof(int16_t),
              "a window's top and bottom are read as one word");

uint32_t bounds_of(const PortRec& p) {
  uint32_t bounds;
  std::memcpy(&bounds, &p.top, sizeof bounds);
  return bounds;
}

// What show_in does with a byte that is one cell in its view (printable, no
// line end of the text view, not the hex view), the long way: the window's
// checks, and its plain cells worked out for the next byte.
[[gnu::noinline]] void show_cell_checked(int w, uint16_t cell) {
  PortRec& p = ports[w];
  PlainCells& s = plain_cells[w];
  s.bounds = bounds_of(p);
  s.first = static_cast<int16_t>(p.top * 80);
  s.span = 0;
  if (!window_usable(w)) return;
  s.span = static_cast<uint16_t>(p.bottom * 80 + 79 - s.first);
  cr_of[w] = -1;
  const char ch = static_cast<char>(cell & 0xFF);
  put_cells(p, static_cast<uint16_t>(cell >> 8), &ch, 1);
}

// The same, the short way when the cursor is on one of the window's plain
// cells: one store for the cell, one for the cursor. False when the byte
// needs the long way.
inline bool show_plain_cell(int w, uint16_t cell) {
  PortRec& p = ports[w];
  const PlainCells& s = plain_cells[w];
  int cursor = p.cursor;
  if (bounds_of(p) != s.bounds || static_cast<unsigned>(cursor - s.first) >= s.span) return false;
  video_base[cursor] = cell;
  p.cursor = static_cast<int16_t>(cursor + 1);
  cr_of[w] = -1;
  return true;
}

// A received one-cell byte in the combined window w.
inline void show_combined_cell(int w, uint16_t cell) {
  if (static_cast<unsigned>(w) > 4) return;
  if (!show_plain_cell(w, cell)) show_cell_checked(w, cell);
}

// A received one-cell byte that takes the long way in its port's window i,
// then goes to the combined window.
[[gnu::noinline]] void show_cells_checked(int i, uint16_t cell) {
  show_cell_checked(i, cell);
  show_combined_cell(port_count, cell);
}

// What show_in does with a mnemonic that is not a line end of the text view,
// the short way when the window has room for the longest mnemonic on plain
// cells from its cursor: its cells stored one after another.
constexpr int LONGEST_MNEMONIC = 5;

void show_mnemonic(int w, int port, int b, uint16_t attr, const char* mnemonic) {
  if (static_cast<unsigned>(w) > 4) return;
  PortRec& p = ports[w];
  const PlainCells& s = plain_cells[w];
  int cursor = p.cursor;
  if (bounds_of(p) != s.bounds || static_cast<unsigned>(cursor - s.first) + LONGEST_MNEMONIC > s.span) {
    show_in(w, port, b, attr, mnemonic);
    return;
  }
  uint16_t high = static_cast<uint16_t>((attr & 0xFF) << 8);
  for (; *mnemonic; ++mnemonic)
    video_base[cursor++] = static_cast<uint16_t>(high | static_cast<unsigned char>(*mnemonic));
  p.cursor = static_cast<int16_t>(cursor);
  cr_of[w] = -1;
}

// Byte b of port i in both windows as its view has it, in the port's
// colours or their echo form: every byte but a received one that is a
// single cell. Out of line, so that those do not pay for its registers.
[[gnu::noinline]] void show_in_views(int i, int b, bool sent) {
  const PortRec& p = ports[i];
  const char* mnemonic = byte_mnemonic(static_cast<unsigned char>(b));
  uint16_t attr = static_cast<uint16_t>(mnemonic ? p.color2 : p.color1);
  if (sent) attr = echo_attr(attr);
  uint8_t view = port_view[i];
  if (mnemonic && view != VIEW_HEX && !(view == VIEW_TEXT && (b == 0x0D || b == 0x0A))) {
    show_mnemonic(i, i, b, attr, mnemonic);
    show_mnemonic(port_count, i, b, attr, mnemonic);
    return;
  }
  show_in(i, i, b, attr, mnemonic);
  show_in(port_count, i, b, attr, mnemonic);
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
  // Most bytes are received and printable (no mnemonic, and so no line end
  // either), a single cell in both windows: those take the short way.
  if (sent || b < 0x20 || b > 0x7E || port_view[i] == VIEW_HEX) {
    show_in_views(i, b, sent);
    return;
  }
  uint16_t cell = static_cast<uint16_t>((ports[i].color1 & 0xFF) << 8 | b);
  if (!show_plain_cell(i, cell)) {
    show_cells_checked(i, cell);
    return;
  }
  show_combined_cell(port_count, cell);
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
