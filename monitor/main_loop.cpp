// The monitor's polling loop: one port visit moves at most one received byte
// to the captures and the screen, then polls the keyboard once.
#include "monitor/main_loop.h"

#include "common/mnemonics.h"
#include "common/screen.h"
#include "monitor/capture.h"
#include "monitor/form_editor.h"
#include "monitor/layout.h"
#include "monitor/port_rec.h"
#include "monitor/serial/port_service.h"
#include "monitor/window_output.h"
#include "platform/interrupts.h"

int16_t visit_busy;

namespace {

// The byte's text in its port's window and in the combined window, in the
// port's colours: mnemonics in color2, printable bytes in color1.
void show_byte(int i, int b) {
  PortRec& p = ports[i];
  char single[2] = {static_cast<char>(b), '\0'};
  const char* text = byte_mnemonic(static_cast<unsigned char>(b));
  uint16_t attr = static_cast<uint16_t>(text ? p.color2 : p.color1);
  if (!text) text = single;
  window_put_text(i, attr, text);
  window_put_text(port_count, attr, text);
  if (i == selected && form_active == 0) cursor_to_cell(p.cursor);
}

}  // namespace

int monitor_visit(int i) {
  visit_busy = 0;
  int b = comrecv(i);
  if (b != -1) {
    visit_busy = 1;
    capture_byte(i, b);
    if (!ports[i].hold) show_byte(i, b);
    draw_rx_count(i);
  }
  int row = status_row(i);
  if (ports[i].rx_error && row >= 0) put_text(static_cast<int16_t>(row * 80 + 19), border1, "Rcv Err ");
  if (poll_keyboard()) visit_busy = 1;
  return i + 1 >= port_count ? 0 : i + 1;
}

void monitor_run() {
  int i = 0;
  bool busy = false;
  for (;;) {
    i = monitor_visit(i);
    busy = busy || visit_busy;
    if (i == 0) {
      capture_pass(!busy);
      // Nothing moved during a whole pass: wait for input instead of spinning.
      if (!busy) cpu_idle();
      busy = false;
    }
  }
}
