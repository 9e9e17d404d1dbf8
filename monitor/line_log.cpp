// Line state changes for the log and the events socket. A state is told once
// when it begins: "up", "reconnected" (up again after it was lost; its end a
// few seconds later is not a change worth a line), "down" (tried again every
// second), "busy" (down because another program holds the device),
// "waiting" (nobody at the far end yet) and "fault" (not tried again).
// Receive errors are told too: "break", "parity error" and "framing error",
// at most once a second per port and kind, with how many came meanwhile.
// A tap whose application stopped reading tells it once: "app not reading",
// with how many of the line's bytes it had lost by then.
#include "monitor/line_log.h"

#include <cstdio>
#include <cstring>

#include "monitor/port_rec.h"
#include "platform/clock.h"
#include "platform/line_state.h"
#include "platform/port_share.h"
#include "platform/unattended.h"

namespace {

uint32_t changes_seen = 0xFFFFFFFFu;
const char* told[4] = {};  // the state last told per port
bool app_drop_told[4] = {};

// Receive errors per port and kind: how many were told, and when last.
constexpr uint32_t ERROR_GAP_MS = 1000;
struct ErrorsTold {
  uint32_t count[3];
  uint32_t at_ms[3];
  bool told[3];  // at_ms holds a time
};
ErrorsTold errors_told[4] = {};
const char* const error_name[3] = {"break", "parity error", "framing error"};

// Tells the receive errors of port i that came since the last telling;
// true when some wait for their second to pass.
bool tell_errors(int i, const LineReport& r) {
  const uint32_t counts[3] = {r.breaks, r.parity_errors, r.framing_errors};
  ErrorsTold& t = errors_told[i];
  bool waiting = false;
  uint32_t now = clock_ms();
  for (int k = 0; k < 3; ++k) {
    if (counts[k] < t.count[k]) t.count[k] = 0;  // a UART fitted afresh counts from 0
    uint32_t fresh = counts[k] - t.count[k];
    if (fresh == 0) continue;
    if (t.told[k] && now - t.at_ms[k] < ERROR_GAP_MS) {
      waiting = true;
      wake_at_ms(t.at_ms[k] + ERROR_GAP_MS);  // told then, also on a quiet line
      continue;
    }
    t.count[k] = counts[k];
    t.at_ms[k] = now;
    t.told[k] = true;
    char times[32] = "";
    if (fresh > 1) std::snprintf(times, sizeof times, "%u times", static_cast<unsigned>(fresh));
    char text[400];
    std::snprintf(text, sizeof text, "%s%s%s", r.wiring, times[0] ? ": " : "", times);
    share_line_state(i, error_name[k], text);
    if (!unattended()) continue;
    char line[480];
    std::snprintf(line, sizeof line, "COM%d %s: %s%s%s", i + 1, r.wiring, error_name[k], times[0] ? ", " : "", times);
    log_line(line);
  }
  return waiting;
}

const char* state_name(const LineReport& r) {
  switch (r.state) {
    case LINE_WORKING: return "up";
    case LINE_BACK: return "reconnected";
    case LINE_WAITING: return "waiting";
    case LINE_FAULT: return "fault";
    case LINE_DOWN: return std::strncmp(r.why, "held by ", 8) == 0 ? "busy" : "down";
    default: return nullptr;
  }
}

}  // namespace

bool tell_line_states() {
  uint32_t changes = line_changes();
  if (changes == changes_seen) return false;
  changes_seen = changes;
  bool again = false;
  for (int i = 0; i < port_count && i < 4; ++i) {
    share_port_address(i, ports[i].addr);
    LineReport r;
    line_report(ports[i].addr, &r);
    // Errors held back for their second are looked at again next visit.
    if (tell_errors(i, r)) again = true;
    if (r.app_dropped > 0 && !app_drop_told[i]) {
      app_drop_told[i] = true;
      char text[400];
      std::snprintf(text, sizeof text, "%s: %llu dropped", r.wiring, static_cast<unsigned long long>(r.app_dropped));
      share_line_state(i, "app not reading", text);
      if (unattended()) {
        char line[480];
        std::snprintf(line, sizeof line, "COM%d %s: app not reading: %llu dropped", i + 1, r.wiring,
                      static_cast<unsigned long long>(r.app_dropped));
        log_line(line);
      }
    }
    const char* state = state_name(r);
    if (!state) continue;
    // "reconnected" settles into "up" without a word.
    bool settled = told[i] && std::strcmp(told[i], "reconnected") == 0 && std::strcmp(state, "up") == 0;
    if (settled) told[i] = state;
    if (told[i] && std::strcmp(told[i], state) == 0) continue;
    told[i] = state;
    const char* retry = r.state == LINE_DOWN ? ", retrying" : "";
    char text[400];
    if (r.why[0])
      std::snprintf(text, sizeof text, "%s: %s%s", r.wiring, r.why, retry);
    else
      std::snprintf(text, sizeof text, "%s", r.wiring);
    share_line_state(i, state, text);
    if (!unattended()) continue;
    // A line that comes up says how it runs: "up, 115200 8N1".
    char settings[40] = "";
    // A tap's line runs at the application's settings, which the report gives.
    if ((r.state == LINE_WORKING || r.state == LINE_BACK) && r.rate)
      std::snprintf(settings, sizeof settings, ", %lu %d%c%d", static_cast<unsigned long>(r.rate), r.data_bits,
                    r.parity, r.stop_bits);
    else if (r.state == LINE_WORKING || r.state == LINE_BACK)
      std::snprintf(settings, sizeof settings, ", %ld %d%c%d", static_cast<long>(ports[i].baud), ports[i].word,
                    ports[i].parity, ports[i].stop);
    char line[520];
    std::snprintf(line, sizeof line, "COM%d %s: %s%s%s%s%s", i + 1, r.wiring, state, settings, r.why[0] ? ": " : "",
                  r.why, retry);
    log_line(line);
  }
  if (again) changes_seen = changes - 1;
  return again;
}
