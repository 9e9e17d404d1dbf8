// The status row under each port window, the selected window's highlight and
// the function-key legend. These writers keep no state between calls (the
// counters' last texts are kept only to save work: a text is always the one
// its count prints as): the interrupt service draws the modem-line
// indicators through them too.
//
// While a port's line does not work (its device missing or held by another
// program, its peer refusing the connection...), the right-hand part of its
// status row says so in place of the settings; a line that came back says so
// for a few seconds. While every line works the rows are as they always were.
#include <cstdio>
#include <cstring>

#include "common/screen.h"
#include "monitor/capture.h"
#include "monitor/form_editor.h"
#include "monitor/help_notice.h"
#include "monitor/status_rows.h"
#include "monitor/line_marks.h"
#include "monitor/port_rec.h"
#include "platform/line_state.h"

namespace {

// Stored texts are bounded here as well, so a record from a damaged file
// never makes a row run on past its end.
int bounded_length(const char* text, size_t room) {
  return static_cast<int>(strnlen(text, room - 1));
}

int16_t row_cell(int row, int column) { return static_cast<int16_t>(row * 80 + column); }

// The line's notice takes the columns from here to the end of the row,
// right of the flow-control indicator: the handshake and IRQ item, the hold
// marker and the settings text give way to it.
constexpr int NOTICE_COLUMN = 47;
constexpr int NOTICE_WIDTH = 80 - NOTICE_COLUMN;
// Red on light grey: apart from every default colour, and reverse video on
// a monochrome screen.
constexpr uint16_t LINE_ALARM_ATTR = 0x74;

uint32_t line_changes_seen = 0;

// The text each byte counter was last drawn with, as "%8lu" prints its
// count, and that text as screen cells. A counter is redrawn for every byte
// received, and its next count is almost always a little more (the
// interrupt service may have counted a few bytes since): that text is the
// last one with the difference added digit by digit, not a new conversion,
// and only the cells of the digits that changed are made again.
struct CountText {
  uint64_t key;  // count_key() of the last draw that can be repeated as it was; 0 for none
  int16_t cell;  // where that draw put the text
  unsigned long count;
  bool drawn;
  int length;
  char text[24];
  uint16_t high;  // the attribute the cells are made in, as their high byte
  uint16_t cells[24];
};
CountText count_texts[4];
constexpr int COUNT_COLUMNS = 8;

void set_count_cell(CountText& c, int k, char ch) {
  c.text[k] = ch;
  c.cells[k] = static_cast<uint16_t>(c.high | static_cast<unsigned char>(ch));
}

// Adds more to the decimal text c holds; false when the sum needs a column
// left of the text's first one.
bool add_to_count_text(CountText& c, unsigned long more) {
  // The usual step: one more, and no carry.
  const char last = c.text[c.length - 1];
  if (more == 1 && last >= '0' && last < '9') {
    set_count_cell(c, c.length - 1, static_cast<char>(last + 1));
    return true;
  }
  int carry = 0;
  for (int k = c.length - 1; more != 0 || carry != 0; --k) {
    if (k < 0) return false;
    int digit = c.text[k] == ' ' ? 0 : c.text[k] - '0';
    int sum = digit + static_cast<int>(more % 10) + carry;
    more /= 10;
    set_count_cell(c, k, static_cast<char>('0' + sum % 10));
    carry = sum / 10;
  }
  return true;
}

// The counter's text for a count or a colour other than the last drawn.
const CountText& remake_count_text(int port, unsigned long count, uint16_t high) {
  CountText& c = count_texts[port];
  if (c.drawn && c.high != high) {
    c.high = high;
    for (int k = 0; k < c.length; ++k) set_count_cell(c, k, c.text[k]);
  }
  if (c.drawn && count == c.count) return c;
  if (c.drawn && count > c.count && add_to_count_text(c, count - c.count)) {
    c.count = count;
    return c;
  }
  // A count that went back, or a carry past the text's width (which leaves
  // the text half added: it is made again whole).
  c.length = std::snprintf(c.text, sizeof c.text, "%8lu", count);
  c.count = count;
  c.drawn = true;
  c.high = high;
  for (int k = 0; k < c.length; ++k) set_count_cell(c, k, c.text[k]);
  return c;
}

// What a counter's draw depends on, as one word: the count (at most 32
// bits, as the service routine counts), the window's bottom row (which
// places the status row), the attribute, and a bit that no undrawn text
// has.
uint64_t count_key(uint32_t count, int16_t bottom, int16_t attr) {
  return static_cast<uint64_t>(count) << 25 | uint64_t{1} << 24 |
         static_cast<uint64_t>(static_cast<uint16_t>(bottom)) << 8 | static_cast<uint8_t>(attr);
}

// The counter of port for a count, a place or a colour other than the last
// drawn: the text made again, then copied. A text in eight columns (as
// "%8lu" prints every count below 100,000,000) on a row that exists is kept
// for the next draw to repeat with one compare and one copy of a known size.
// Out of line, so that the usual draw saves no registers.
[[gnu::noinline]] void draw_count_remade(int port, uint32_t count) {
  CountText& c = count_texts[port];
  c.key = 0;
  int row = status_row(port);
  if (row < 0) return;
  remake_count_text(port, count, static_cast<uint16_t>((border1 & 0xFF) << 8));
  c.cell = row_cell(row, STATUS_COUNT_COLUMN);
  if (c.length == COUNT_COLUMNS) c.key = count_key(count, ports[port].bottom, border1);
  std::memcpy(video_base + c.cell, c.cells, static_cast<size_t>(c.length) * sizeof c.cells[0]);
}

void draw_label(int i, int16_t s) {
  int row = status_row(i);
  if (row < 0) return;
  int len = bounded_length(ports[i].label, sizeof ports[i].label);
  put_fmt(row_cell(row, 40 - len / 2), i == s ? border2 : border1, "%.*s", len, ports[i].label);
}

// The handshake and IRQ item, the settings text and the hold marker.
void draw_settings(int row, const PortRec& p) {
  put_fmt(row_cell(row, STATUS_HANDSHAKE_COLUMN), border1, "H=%c I=%02d", p.handshake, p.irq);
  int len = bounded_length(p.status_text, sizeof p.status_text);
  put_fmt(row_cell(row, 80 - len), border1, "%.*s", len, p.status_text);
  if (p.hold) put_text(row_cell(row, STATUS_HOLD_COLUMN), border2, "<H>");
}

// Draws the notice of port i's line when it has one; false when the line
// works (or the port did not start, whose own text then says why).
bool draw_line_notice(int i, int row) {
  if (!ports[i].active) return false;
  LineReport r;
  line_report(ports[i].addr, &r);
  char text[NOTICE_WIDTH + 1];
  if (r.state == LINE_DOWN || r.state == LINE_FAULT) {
    line_notice(r.wiring, r.why, r.state == LINE_DOWN ? ", retrying" : "", text, sizeof text);
  } else if (r.state == LINE_BACK) {
    line_notice(r.wiring, "reconnected", "", text, sizeof text);
  } else if (r.note[0]) {
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(sizeof r.note), r.note);
  } else {
    return false;
  }
  int len = static_cast<int>(std::strlen(text));
  uint16_t attr = r.state == LINE_DOWN || r.state == LINE_FAULT ? LINE_ALARM_ATTR : border2;
  put_fmt(row_cell(row, NOTICE_COLUMN), border1, "%*s", NOTICE_WIDTH, "");
  put_text(row_cell(row, 80 - len), attr, text);
  // The hold marker where a short notice leaves it room.
  if (ports[i].hold && 80 - len > STATUS_HOLD_COLUMN + 3) put_text(row_cell(row, STATUS_HOLD_COLUMN), border2, "<H>");
  return true;
}

// Whether port k's capture problem fits at the end of its status row with a
// blank between it and the label; never for the merged capture.
bool capture_problem_fits(int k, const char* why) {
  if (k < 0 || k > 3) return false;
  int label = bounded_length(ports[k].label, sizeof ports[k].label);
  int label_end = 40 - label / 2 + label;  // the column behind the label
  return 80 - bounded_length(why, 80) > label_end;
}

// A capture that failed or was refused: "!" in place of its marker and the
// reason at the row's end where it fits behind the label.
void draw_capture_problem(int k, int row) {
  const char* why = capture_problem_text(k);
  if (why == nullptr) return;
  put_text(row_cell(row, 0), 0xF0, "!");
  if (!capture_problem_fits(k, why)) return;
  int len = bounded_length(why, 80);
  put_fmt(row_cell(row, 80 - len), 0x70, "%s", why);
}

void draw_legend() {
  for (int k = 0; k < 10; ++k) {
    put_fmt(row_cell(23, 8 * k), border1, "%2d=", k + 1);
    // A long label runs on into the next key's number, but the last one
    // stops at the end of the row.
    int most = k == 9 ? 5 : bounded_length(fkeys[k].label, sizeof fkeys[k].label);
    put_fmt(row_cell(23, 8 * k + 3), border2, "%-5.*s", most, fkeys[k].label);
  }
  if (ports[4].capture_on) put_text(row_cell(23, 0), 0xF0, "*");
  draw_capture_problem(4, 23);
}

void draw_status_row(int i) {
  int row = status_row(i);
  if (row < 0) return;
  const PortRec& p = ports[i];
  put_fmt(row_cell(row, 0), border1, "%80s", "");
  draw_settings(row, p);
  // The marks of the line keys give way to a counter wider than its eight
  // columns, and to a line's notice.
  draw_line_marks(i);
  draw_rx_count(i);
  draw_modem_lines(i);
  if (p.capture_on) put_text(row_cell(row, 0), 0xF0, "*");
  if (draw_line_notice(i, row)) draw_view_marks(i);
  draw_capture_problem(i, row);
}

}  // namespace

void tell_capture_problem(int k) {
  const char* why = capture_problem_text(k);
  if (why != nullptr && !capture_problem_fits(k, why)) hold_help_notice(why);
}

int status_row(int port) {
  if (port < 0 || port > 3) return -1;
  int row = ports[port].bottom + 1;
  return row >= 2 && row <= 22 ? row : -1;
}

void draw_rx_count(int port) {
  if (port < 0 || port > 3) return;
  // The interrupt service counts. Read until two readings agree, so that a
  // count it changed between the halves of a read is never drawn torn; an
  // interrupts-off section would make every byte's draw a delivery point.
  const volatile uint32_t& counter = ports[port].rx_count;
  uint32_t count = counter;
  for (uint32_t again = counter; again != count; again = counter) count = again;
  // The service routine takes bytes in blocks and the foreground draws the
  // counter for each byte it takes, so most draws repeat the last one.
  const CountText& c = count_texts[port];
  if (c.key != count_key(count, ports[port].bottom, border1)) {
    draw_count_remade(port, count);
    return;
  }
  std::memcpy(video_base + c.cell, c.cells, COUNT_COLUMNS * sizeof c.cells[0]);
}

void draw_modem_lines(int port) {
  int row = status_row(port);
  if (row < 0) return;
  int msr = ports[port].msr;
  put_text(row_cell(row, STATUS_CD_COLUMN), border1, msr & 0x80 ? "CD" : "  ");
  put_text(row_cell(row, STATUS_RI_COLUMN), border1, msr & 0x40 ? "RI" : "  ");
  put_text(row_cell(row, STATUS_DSR_COLUMN), border1, msr & 0x20 ? "DSR" : "   ");
  put_text(row_cell(row, STATUS_CTS_COLUMN), border1, msr & 0x10 ? "CTS" : "   ");
}

void highlight_selected(int16_t s) {
  for (int i = 0; i < port_count; ++i) draw_label(i, s);
  if (s >= 0 && s <= 4) cursor_to_cell(ports[s].cursor);
}

// An open form keeps rows 23 and 24: the legend comes back when it closes.
void draw_status() {
  for (int i = 0; i < port_count; ++i) draw_status_row(i);
  highlight_selected(selected);
  if (!form_active) draw_legend();
}

void line_notice(const char* name, const char* why, const char* suffix, char* out, size_t room) {
  size_t most = room - 1;
  // A path's last component, or a network or pty wiring without its kind.
  const char* slash = std::strrchr(name, '/');
  const char* colon = std::strchr(name, ':');
  const char* base = slash && slash[1] ? slash + 1 : !slash && colon && colon[1] ? colon + 1 : name;
  size_t why_len = std::strlen(why);
  // The reason matters most; then the name, whole or its last component,
  // then that the line is tried again; last the end of the name (where
  // names differ).
  const char* ends[2] = {suffix, ""};
  const char* names[2] = {name, base};
  for (const char* end : ends) {
    for (const char* shown : names) {
      if (std::strlen(shown) + 2 + why_len + std::strlen(end) <= most) {
        std::snprintf(out, room, "%s: %s%s", shown, why, end);
        return;
      }
    }
  }
  for (const char* end : ends) {
    size_t rest = 2 + why_len + std::strlen(end);
    size_t shortest = *end ? 8 : 6;
    if (rest + 2 + shortest <= most) {
      size_t keep = most - rest - 2;
      std::snprintf(out, room, "..%s: %s%s", base + std::strlen(base) - keep, why, end);
      return;
    }
  }
  std::snprintf(out, room, "%s", why);
}

void follow_line_states() {
  uint32_t changes = line_changes();
  if (changes == line_changes_seen) return;
  line_changes_seen = changes;
  for (int i = 0; i < port_count; ++i) {
    int row = status_row(i);
    if (row < 0) continue;
    put_fmt(row_cell(row, NOTICE_COLUMN), border1, "%*s", NOTICE_WIDTH, "");
    if (draw_line_notice(i, row)) {
      draw_view_marks(i);
    } else {
      draw_settings(row, ports[i]);
      draw_line_marks(i);
      draw_rx_count(i);
    }
    draw_capture_problem(i, row);
    draw_label(i, selected);
  }
}
