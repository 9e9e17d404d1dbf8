// The wiring overview, kept up to date while it is shown.
#include "monitor/wiring_page.h"

#include <cstdio>
#include <cstring>

#include "common/screen.h"
#include "monitor/form_editor.h"
#include "monitor/port_rec.h"
#include "monitor/screen_page.h"

namespace {

// Draws a full-screen report of up to four ports and keeps it current until a key arrives. The
// first drawing fetches a line report for each port into a shared array; every later poll fetches
// new reports and compares them with that array, so a port whose report is unchanged costs no
// screen output. The full drawing must therefore come before the polling. Two formatters turn a
// report into words and write only to the caller's buffer.
constexpr uint16_t TITLE_ATTR = 0x70;
constexpr uint16_t HEAD_ATTR = 0x0F;
constexpr uint16_t TEXT_ATTR = 0x07;
constexpr uint16_t ALARM_ATTR = 0x74;
constexpr int ROWS_PER_PORT = 5;
// Three blanks, a nine-character name and one blank come to 13, which leaves 67 cells for the
// value.
constexpr int VALUE_COLUMN = 13;
constexpr int VALUE_WIDTH = 80 - VALUE_COLUMN;

// What each port's block shows now, to redraw only what changed.
LineReport shown[4];

int16_t cell_at(int row, int column) { return static_cast<int16_t>(row * 80 + column); }

// Pads and cuts the value to the full width, so a shorter text wipes out the longer one it
// replaces.
void put_row(int row, uint16_t attr, const char* name, const char* value) {
  put_fmt(cell_at(row, 0), attr, "   %-9s %-*.*s", name, VALUE_WIDTH, VALUE_WIDTH, value);
}

// A name too long for its row keeps its end, where names differ.
void fit_name(const char* name, char* out, size_t room) {
  // With room 68, a 70-character name becomes ".." and its last 65 characters.
  size_t len = std::strlen(name), most = room - 1;
  if (len <= most) std::snprintf(out, room, "%s", name);
  else std::snprintf(out, room, "..%s", name + len - (most - 2));
}

void draw_counts(int i, const LineReport& r) {
  int row = 1 + i * ROWS_PER_PORT + 3;
  put_fmt(cell_at(row, VALUE_COLUMN), TEXT_ATTR, "%12lu", static_cast<unsigned long>(r.bytes_in));
  // 12 digits and the 12 characters of " bytes in   " put the second count at column 37, matching
  // the blanks draw_port leaves for it.
  put_fmt(cell_at(row, VALUE_COLUMN + 24), TEXT_ATTR, "%12lu", static_cast<unsigned long>(r.bytes_out));
}

void draw_port(int i, const LineReport& r) {
  const PortRec& p = ports[i];
  int row = 1 + i * ROWS_PER_PORT;
  char text[VALUE_WIDTH + 1];
  std::snprintf(text, sizeof text, "address %04X  IRQ %d", p.addr, p.irq);
  // Without a UART the report's IRQ means nothing, so the two are compared only when one answered.
  if (r.state != LINE_NONE && r.irq != p.irq)
    std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), " (the UART there is on IRQ %d)", r.irq);
  put_fmt(cell_at(row, 0), HEAD_ATTR, " Port %d  %-20.20s %-50.50s", i + 1, p.label, text);
  if (r.state == LINE_NONE) {
    put_row(row + 1, TEXT_ATTR, "wired to", "nothing: no UART at this address");
    // Clears what an earlier report may have left in the block's last three rows.
    for (int k = 2; k < ROWS_PER_PORT; ++k) put_row(row + k, TEXT_ATTR, "", "");
    return;
  }
  fit_name(r.wiring, text, sizeof text);
  put_row(row + 1, TEXT_ATTR, "wired to", text);
  line_state_words(r, text, sizeof text);
  put_row(row + 2, r.state == LINE_DOWN || r.state == LINE_FAULT ? ALARM_ATTR : TEXT_ATTR, "state", text);
  put_fmt(cell_at(row + 3, 0), TEXT_ATTR, "   %-9s %12s bytes in   %12s bytes out%21s", "line", "", "", "");
  draw_counts(i, r);
  applied_words(r, text, sizeof text);
  put_row(row + 4, TEXT_ATTR, "applied", text);
}

void draw_page() {
  page_draw_begin();
  put_fmt(0, TITLE_ATTR, "%-80s", " Wiring of the ports");
  for (int i = 0; i < port_count && i < 4; ++i) {
    line_report(ports[i].addr, &shown[i]);
    draw_port(i, shown[i]);
  }
  // One cell short of the row: the cursor rests in the last one, cell 1999.
  put_fmt(24 * 80, TITLE_ATTR, "%-79s", " Any key closes this page");
  cursor_to_cell(24 * 80 + 79);
  page_draw_end();
}

// Every field the page draws, apart from the byte counts, must be compared here, or its change
// stays off the screen.
bool same_but_counts(const LineReport& a, const LineReport& b) {
  return a.state == b.state && std::strcmp(a.why, b.why) == 0 && std::strcmp(a.wiring, b.wiring) == 0 &&
         a.irq == b.irq && a.applied == b.applied && a.rate == b.rate && a.data_bits == b.data_bits &&
         a.parity == b.parity && a.stop_bits == b.stop_bits && a.dtr == b.dtr && a.rts == b.rts;
}

// Redraws what changed since it was last drawn: counts alone when only they
// moved.
void follow_page() {
  for (int i = 0; i < port_count && i < 4; ++i) {
    LineReport now;
    line_report(ports[i].addr, &now);
    LineReport& was = shown[i];
    bool counts = now.bytes_in != was.bytes_in || now.bytes_out != was.bytes_out;
    bool rest = !same_but_counts(now, was);
    if (!counts && !rest) continue;
    page_draw_begin();
    if (rest) draw_port(i, now);
    else draw_counts(i, now);
    page_draw_end();
    // Stored only after drawing, so the next pass compares with what the screen holds.
    was = now;
  }
}

}  // namespace

void line_state_words(const LineReport& r, char* out, size_t room) {
  switch (r.state) {
    case LINE_NONE: std::snprintf(out, room, "no UART at this address"); return;
    case LINE_WORKING: std::snprintf(out, room, "working"); return;
    case LINE_BACK: std::snprintf(out, room, "working again"); return;
    case LINE_WAITING: std::snprintf(out, room, r.why[0] ? "waiting: %s" : "waiting", r.why); return;
    case LINE_DOWN: std::snprintf(out, room, "%s, retrying every second", r.why); return;
    // LINE_FAULT lands here: the reason alone, with no promise of a retry.
    default: std::snprintf(out, room, "%s", r.why); return;
  }
}

void applied_words(const LineReport& r, char* out, size_t room) {
  if (!r.applied) {
    std::snprintf(out, room, "nothing yet");
    return;
  }
  std::snprintf(out, room, "%lu baud %d%c%d, DTR %s, RTS %s", static_cast<unsigned long>(r.rate), r.data_bits,
                r.parity, r.stop_bits, r.dtr ? "on" : "off", r.rts ? "on" : "off");
}

void show_wiring_page() {
  if (form_active) return;
  std::memset(shown, 0, sizeof shown);
  page_open();
  draw_page();
  // The key is read into these and dropped, so it has no other effect.
  int c = 0, ext = 0;
  while (!page_poll(&c, &ext)) follow_page();
  page_close();
}
