// The status row's line marks. Columns 28 to 35 (between the receive counter
// and a label of up to nine characters) carry "DTR" and "RTS" with a down
// arrow while a line key holds that line low (on a tap's ports: while it is
// low); they are left out where the label reaches them.
// Under RTS/CTS flow control the flow indicator shows "<0" while CTS holds
// the output. Columns 47 to 49 (between the flow indicator and the hold
// marker) carry the view name, column 53 an "E" while local echo is on; all
// give way to a status text long enough to reach them, to a line's notice
// and to the part of the row a line's remark (a tap's) covers.
#include "monitor/line_marks.h"

#include <algorithm>
#include <cstring>

#include "common/screen.h"
#include "monitor/status_rows.h"
#include "monitor/port_rec.h"
#include "monitor/window_output.h"
#include "platform/line_state.h"
#include "monitor/serial/line_control.h"
#include "monitor/serial/local_echo.h"
#include "monitor/serial/uart_registers.h"

namespace {

// Writes text from column at, cut before column limit.
void put_until(int row, int at, int limit, uint16_t attr, const char* text) {
  char cut[16];
  int n = 0;
  for (; text[n] && at + n < limit && n < 15; ++n) cut[n] = text[n];
  cut[n] = 0;
  if (n > 0) put_text(static_cast<int16_t>(row * 80 + at), attr, cut);
}

bool shows(int row, int at, const char* text) {
  for (int k = 0; text[k]; ++k)
    if ((video_base[row * 80 + at + k] & 0xFF) != static_cast<unsigned char>(text[k])) return false;
  return true;
}

// The first column of the row's right part that the status text or the
// line's notice has.
int text_column(const PortRec& p) {
  int text_at = 80 - static_cast<int>(strnlen(p.status_text, sizeof p.status_text - 1));
  if (!p.active) return text_at;
  // A line's notice (it does not work, or works again) has the row's right
  // part from column 47 on; a line's remark only what it covers.
  LineReport r;
  line_report(p.addr, &r);
  if (r.state == LINE_DOWN || r.state == LINE_FAULT || r.state == LINE_BACK) return std::min(text_at, 47);
  if (r.note[0]) return std::min(text_at, 80 - static_cast<int>(strnlen(r.note, sizeof r.note)));
  return text_at;
}

// A tap's ports show their lines as they are: there the application, not a
// key, moves them, and the user watches it do so.
bool tap_port(const PortRec& p) {
  LineReport r;
  line_report(p.addr, &r);
  return r.note[0] != '\0';
}

}  // namespace

void draw_view_marks(int port) {
  int row = status_row(port);
  if (row < 0) return;
  int text_at = text_column(ports[port]);
  uint16_t attr = static_cast<uint16_t>(border1);
  const char* view = view_name(port);
  if (*view) put_until(row, 47, text_at, attr, view);
  else if (shows(row, 47, "HEX") || shows(row, 47, "TXT")) put_until(row, 47, text_at, attr, "   ");
  if (echo_on[port]) put_until(row, 53, text_at, attr, "E");
  else if (shows(row, 53, "E")) put_until(row, 53, text_at, attr, " ");
}

void draw_line_marks(int port) {
  int row = status_row(port);
  if (row < 0) return;
  const PortRec& p = ports[port];
  int label_at = 40 - static_cast<int>(strnlen(p.label, sizeof p.label - 1)) / 2;
  int text_at = text_column(p);
  uint16_t attr = static_cast<uint16_t>(border1);

  // Only what a key did: a stop, a start or a form that moves a line (as
  // the plain monitor does) leaves the row plain.
  uint8_t low = 0;
  if (p.active) low = tap_port(p) ? static_cast<uint8_t>(~line_outputs(port) & (LINE_DTR | LINE_RTS)) : line_low_by_key(port);
  const char* marks[2] = {low & LINE_DTR ? "DTR\x19" : nullptr, low & LINE_RTS ? "RTS\x19" : nullptr};
  for (int k = 0; k < 2; ++k) {
    int at = 28 + 4 * k;
    if (marks[k]) {
      put_until(row, at, label_at, attr, marks[k]);
    } else if (shows(row, at, k ? "RTS\x19" : "DTR\x19")) {
      // Blanked only where the mark stands: a ten-digit counter or a long
      // label may have the cells.
      put_until(row, at, label_at, attr, "    ");
    }
  }
  // Under RTS/CTS flow control the peer's CTS off holds the output: shown
  // as its XOFF would be, also after the row was drawn anew.
  if (p.active && cts_holds(p)) put_until(row, 45, text_at, attr, "<0");
  draw_view_marks(port);
}
