// Byte runs as event lines.
#include "service/event_lines.h"

#include "lines/tap_backend.h"
#include "pc/uart_board.h"
#include "pc/wall_clock.h"
#include "platform/time_stamps.h"
#include "service/line_json.h"

namespace hosted {
namespace {

// Which way the bytes a tap port hears go: its line end hears the line
// (bytes on their way to the application), its application end the
// application. Null for a port that is not a tap end.
const char* tap_direction(uint16_t addr) {
  Uart* u = addr ? uart_at(addr) : nullptr;
  TapPortState st;
  if (!u || !tap_port_state(u->backend(), st)) return nullptr;
  return st.line_side ? "line-to-application" : "application-to-line";
}

}  // namespace

void EventRuns::add(int port, int b, uint16_t addr, uint64_t arrival_us) {
  if (port < 0 || port >= PORTS) return;
  Run& run = runs_[port];
  if (run.hex.empty()) {
    // A run's time is its first byte's, taken when it entered the process.
    run.time_us = arrival_us != 0 ? calendar_us(arrival_us) : wall_clock_us();
    run.order = next_order_++;
    run.direction = tap_direction(addr);
    ++waiting_;
  }
  static const char digits[] = "0123456789abcdef";
  run.hex += digits[(b >> 4) & 0xF];
  run.hex += digits[b & 0xF];
}

void EventRuns::emit(const std::function<void(const std::string&)>& out) {
  while (waiting_ > 0) {
    int first = -1;
    for (int port = 0; port < PORTS; ++port)
      if (!runs_[port].hex.empty() && (first < 0 || runs_[port].order < runs_[first].order)) first = port;
    if (first < 0) break;
    Run& run = runs_[first];
    std::string direction = run.direction ? std::string(",\"direction\":\"") + run.direction + "\"" : "";
    out("{\"port\":\"COM" + std::to_string(first + 1) + "\",\"time\":" + seconds_text(run.time_us) + direction +
        ",\"bytes\":\"" + run.hex + "\"}\n");
    run.hex.clear();
    --waiting_;
  }
  waiting_ = 0;
}

}  // namespace hosted
