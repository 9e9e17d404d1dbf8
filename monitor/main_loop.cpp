// The monitor's polling loop: one port visit moves at most one received byte
// to the captures and the screen, then polls the keyboard once.
#include "monitor/key_dispatch.h"
#include "monitor/main_loop.h"

#include "common/screen.h"
#include "monitor/capture.h"
#include "monitor/capture_sets.h"
#include "monitor/form_editor.h"
#include "monitor/status_rows.h"
#include "monitor/line_log.h"
#include "monitor/port_rec.h"
#include "monitor/screen_page.h"
#include "monitor/serial/line_control.h"
#include "monitor/serial/local_echo.h"
#include "monitor/serial/port_service.h"
#include "monitor/serial/port_transfer.h"
#include "monitor/window_output.h"
#include "platform/interrupts.h"
#include "platform/line_state.h"
#include "platform/live_stream.h"
#include "platform/port_share.h"

int16_t visit_busy;

namespace {

// The line-state change counter as the last visit saw it; none at first, so
// the first visit tells every line's state.
uint32_t line_changes_looked = 0xFFFFFFFFu;

// One byte another program sent for port i, queued as a typed key is; a byte
// the transmit queue cannot take yet stays offered for a later visit.
int send_shared_input(int i) {
  int c = share_input(i);
  if (c < 0 || !comsend_to(i, static_cast<uint8_t>(c))) return 0;
  share_input_taken(i);
  return 1;
}

// The work of one visit without the key, shared by visit_port and the
// loop's own visits, which have it in line: it runs for every byte.
[[gnu::always_inline]] inline int visit(int i) {
  // Line states change seldom: their readers are called only when the
  // change counter has moved.
  uint32_t changes = line_changes();
  if (changes != line_changes_looked) {
    line_changes_looked = changes;
    follow_line_states();
    if (tell_line_states()) line_changes_looked = changes - 1;
  }
  int b = comrecv(i);
  if (b != -1) {
    if (capture_sets_on) capture_sets_before_byte();
    if (ports[i].capture_on || ports[MERGED_CAPTURE].capture_on || live_stream_on()) capture_byte(i, b);
    share_received(i, b, byte_arrival_us(i));
    if (!ports[i].hold) {
      show_port_byte(i, b, false);
      if (i == selected && form_active == 0 && page_shown == 0) cursor_to_cell(ports[i].cursor);
    }
    draw_rx_count(i);
  }
  // What the port sent, for its local echo: shown, never captured.
  int sent = i <= 3 && echo_on[i] ? echo_take(i) : -1;
  if (sent != -1 && !ports[i].hold) show_port_byte(i, sent, true);
  if (ports[i].rx_error) {
    int row = status_row(i);
    if (row >= 0) put_text(static_cast<int16_t>(row * 80 + STATUS_COUNT_COLUMN), border1, "Rcv Err ");
  }
  line_timer_check(i);
  return b != -1 || sent != -1;
}

// One visit with the key and the shared input, in line in the loop.
[[gnu::always_inline]] inline int visit_with_keys(int i) {
  visit_busy = static_cast<int16_t>(visit(i));
  if (poll_keyboard()) visit_busy = 1;
  if (send_shared_input(i)) visit_busy = 1;
  return i + 1 >= port_count ? 0 : i + 1;
}

}  // namespace

int visit_port(int i) { return visit(i); }

int monitor_visit(int i) { return visit_with_keys(i); }

void monitor_run() {
  int i = 0;
  bool busy = false;
  for (;;) {
    i = visit_with_keys(i);
    busy = busy || visit_busy;
    if (i == 0) {
      if (capture_sets_on) capture_sets_tick();
      capture_pass(!busy);
      // Nothing moved during a whole pass: wait for input instead of spinning.
      if (!busy) cpu_idle();
      busy = false;
    }
  }
}
