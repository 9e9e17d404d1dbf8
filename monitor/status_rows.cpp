// The status row under each port window, the selected window's highlight and
// the function-key legend. These writers keep no state between calls: the
// interrupt service draws the modem-line indicators through them too.
#include <cstring>

#include "common/screen.h"
#include "monitor/capture.h"
#include "monitor/layout.h"
#include "monitor/port_rec.h"
#include "platform/interrupts.h"

namespace {

// Stored texts are bounded here as well, so a record from a damaged file
// never makes a row run on past its end.
int bounded_length(const char* text, size_t room) {
  return static_cast<int>(strnlen(text, room - 1));
}

int16_t row_cell(int row, int column) { return static_cast<int16_t>(row * 80 + column); }

// A capture that failed or was refused: "!" in place of its marker and the
// reason at the row's end (over the legend's last keys for the merged one).
void draw_capture_problem(int k, int row) {
  const char* why = capture_problem_text(k);
  if (why == nullptr) return;
  put_text(row_cell(row, 0), 0xF0, "!");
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
  put_fmt(row_cell(row, 54), border1, "H=%c I=%02d", p.handshake, p.irq);
  int len = bounded_length(p.status_text, sizeof p.status_text);
  put_fmt(row_cell(row, 80 - len), border1, "%.*s", len, p.status_text);
  draw_rx_count(i);
  draw_modem_lines(i);
  if (p.hold) put_text(row_cell(row, 50), border2, "<H>");
  if (p.capture_on) put_text(row_cell(row, 0), 0xF0, "*");
  draw_capture_problem(i, row);
}

}  // namespace

int status_row(int port) {
  if (port < 0 || port > 3) return -1;
  int row = ports[port].bottom + 1;
  return row >= 2 && row <= 22 ? row : -1;
}

void draw_rx_count(int port) {
  int row = status_row(port);
  if (row < 0) return;
  // The interrupt service counts; read the 32 bits in one piece.
  disable();
  unsigned long count = ports[port].rx_count;
  enable();
  put_fmt(row_cell(row, 19), border1, "%8lu", count);
}

void draw_modem_lines(int port) {
  int row = status_row(port);
  if (row < 0) return;
  int msr = ports[port].msr;
  put_text(row_cell(row, 2), border1, msr & 0x80 ? "CD" : "  ");
  put_text(row_cell(row, 6), border1, msr & 0x40 ? "RI" : "  ");
  put_text(row_cell(row, 10), border1, msr & 0x20 ? "DSR" : "   ");
  put_text(row_cell(row, 14), border1, msr & 0x10 ? "CTS" : "   ");
}

void highlight_selected(int16_t s) {
  for (int i = 0; i < port_count; ++i) {
    int row = status_row(i);
    if (row < 0) continue;
    int len = bounded_length(ports[i].label, sizeof ports[i].label);
    put_fmt(row_cell(row, 40 - len / 2), i == s ? border2 : border1, "%.*s", len, ports[i].label);
  }
  if (s >= 0 && s <= 4) cursor_to_cell(ports[s].cursor);
}

void draw_status() {
  for (int i = 0; i < port_count; ++i) draw_status_row(i);
  highlight_selected(selected);
  draw_legend();
}
