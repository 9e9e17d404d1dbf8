// The status row's line marks. Columns 28 to 35 (between the receive counter
// and a label of up to nine characters) carry "DTR" and "RTS" with a down
// arrow while a line is low; they are left out where the label reaches them.
// Columns 47 to 49 (between the flow indicator and the hold marker) carry the
// view name, column 53 an "E" while local echo is on; both give way to a
// status text long enough to reach them.
#include "monitor/line_marks.h"

#include <cstring>

#include "common/screen.h"
#include "monitor/layout.h"
#include "monitor/port_rec.h"
#include "monitor/serial/line_control.h"

namespace {

// Writes text from column at, cut before column limit.
void put_until(int row, int at, int limit, uint16_t attr, const char* text) {
  char cut[16];
  int n = 0;
  for (; text[n] && at + n < limit && n < 15; ++n) cut[n] = text[n];
  cut[n] = 0;
  if (n > 0) put_text(static_cast<int16_t>(row * 80 + at), attr, cut);
}

}  // namespace

void draw_line_marks(int port) {
  int row = status_row(port);
  if (row < 0) return;
  const PortRec& p = ports[port];
  int label_at = 40 - static_cast<int>(strnlen(p.label, sizeof p.label - 1)) / 2;
  uint16_t attr = static_cast<uint16_t>(border1);

  char lines[9] = "        ";
  if (p.active) {
    uint8_t out = line_outputs(port);
    if (!(out & LINE_DTR)) std::memcpy(lines, "DTR\x19", 4);
    if (!(out & LINE_RTS)) std::memcpy(lines + 4, "RTS\x19", 4);
  }
  put_until(row, 28, label_at, attr, lines);
}
