// The line-state report: each fitted UART with its backend's health, the
// bytes that crossed its line and what it last applied to it.
#include "platform/line_state.h"

#include <cstdio>
#include <cstring>

#include "pc/machine.h"
#include "lines/tap_backend.h"
#include "pc/uart_board.h"
#include "service/mqtt_output.h"

namespace {

int16_t state_of(const hosted::LineHealth& h) {
  switch (h.kind()) {
    case hosted::LineHealth::working: return h.back(hosted::io_time_us()) ? LINE_BACK : LINE_WORKING;
    case hosted::LineHealth::waiting: return LINE_WAITING;
    case hosted::LineHealth::down: return LINE_DOWN;
    case hosted::LineHealth::fault: return LINE_FAULT;
  }
  return LINE_WORKING;
}

}  // namespace

uint32_t line_changes() { return hosted::line_health_changes(); }

int line_report(uint16_t addr, LineReport* r) {
  std::memset(r, 0, sizeof *r);
  hosted::Uart* u = hosted::uart_at(addr);
  if (!u) {
    r->state = LINE_NONE;
    return 1;
  }
  const hosted::LineHealth& h = u->backend().health();
  r->state = state_of(h);
  std::snprintf(r->why, sizeof r->why, "%s", h.why().c_str());
  std::snprintf(r->wiring, sizeof r->wiring, "%s", u->backend().name().c_str());
  r->irq = static_cast<int16_t>(u->irq());
  std::string note = u->backend().note();
  if (note.empty()) note = hosted::mqtt_output_note(addr);
  std::snprintf(r->note, sizeof r->note, "%s", note.c_str());
  const hosted::UartState& s = u->state();
  r->bytes_in = s.line_in;
  r->bytes_out = s.line_out;
  r->breaks = s.breaks;
  r->parity_errors = s.parity_errors;
  r->framing_errors = s.framing_errors;
  hosted::TapPortState tap;
  if (hosted::tap_port_state(u->backend(), tap)) r->app_dropped = tap.app_dropped;
  r->applied = s.outputs_known;
  // A line that runs at settings of its own (a tap: the application's) shows those.
  hosted::LineSettings own;
  const hosted::LineSettings& shown = u->backend().own_settings(own) ? own : s.applied;
  r->rate = shown.rate;
  r->data_bits = static_cast<int16_t>(shown.data_bits);
  r->parity = shown.parity;
  r->stop_bits = static_cast<int16_t>(shown.stop_bits);
  r->dtr = s.applied_dtr;
  r->rts = s.applied_rts;
  return 0;
}
