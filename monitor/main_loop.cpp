// The monitor's polling loop: one port visit moves at most one received byte
// to the captures and the screen, then polls the keyboard once.
#include "monitor/main_loop.h"

#include "common/screen.h"
#include "monitor/capture.h"
#include "monitor/form_editor.h"
#include "monitor/layout.h"
#include "monitor/port_rec.h"
#include "monitor/serial/line_control.h"
#include "monitor/serial/local_echo.h"
#include "monitor/serial/port_service.h"
#include "monitor/window_output.h"
#include "platform/interrupts.h"

int16_t visit_busy;

int monitor_visit(int i) {
  visit_busy = 0;
  int b = comrecv(i);
  if (b != -1) {
    visit_busy = 1;
    capture_byte(i, b);
    if (!ports[i].hold) {
      show_port_byte(i, b, false);
      if (i == selected && form_active == 0) cursor_to_cell(ports[i].cursor);
    }
    draw_rx_count(i);
  }
  int sent = echo_take(i);
  if (sent != -1) {
    visit_busy = 1;
    if (!ports[i].hold) show_port_byte(i, sent, true);
  }
  int row = status_row(i);
  if (ports[i].rx_error && row >= 0) put_text(static_cast<int16_t>(row * 80 + 19), border1, "Rcv Err ");
  if (poll_keyboard()) visit_busy = 1;
  line_timer_check(i);
  return i + 1 >= port_count ? 0 : i + 1;
}

void monitor_run() {
  int i = 0;
  bool busy = false;
  for (;;) {
    i = monitor_visit(i);
    busy = busy || visit_busy;
    if (i == 0) {
      // Nothing moved during a whole pass: wait for input instead of spinning.
      if (!busy) cpu_idle();
      busy = false;
    }
  }
}
