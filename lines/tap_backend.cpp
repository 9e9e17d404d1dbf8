// The tap's two ends on the program's side: each drains its copy of the
// relay's traffic onto its UART's wire, paced as the line runs, and shows
// the line's modem lines (line end) or the application's presence
// (application end).
#include "lines/tap_backend.h"

#include <unistd.h>

#include <cstdio>

#include "pc/machine.h"
#include "lines/line_failures.h"
#include "lines/device_backend.h"
#include "lines/rfc2217_backend.h"
#include "lines/tap_relay.h"
#include "lines/tcp_backend.h"

namespace hosted {
namespace {

class TapEnd final : public LineBackend {
 public:
  TapEnd(std::string wiring, TapSide side, std::string link, bool inject, std::shared_ptr<TapRelay> relay)
      : wiring_(std::move(wiring)), side_(side), link_(std::move(link)), inject_(inject), relay_(std::move(relay)) {
    if (relay_) snap_ = relay_->snapshot(side_);
  }
  ~TapEnd() override {
    sink_ = nullptr;
    stop();
  }

  void start() override {
    if (side_ == TAP_LINE_SIDE && relay_) relay_->start();
  }
  void stop() override {
    if (side_ == TAP_LINE_SIDE && relay_) relay_->stop();
  }
  void add_fds(std::vector<pollfd>& fds) override {
    if (relay_ && (!sink_ || sink_->line_room() > 0))
      fds.push_back({relay_->news_fd(side_), POLLIN, 0});
  }
  void service(const pollfd*, size_t, uint64_t) override;
  uint64_t next_due_us() const override { return NEVER; }
  void transmit(uint8_t byte) override {
    if (inject_ && relay_) relay_->inject(side_, byte);
    else ++keys_refused_;
  }
  // The line's rate and format follow the application; DTR, RTS and a
  // break are the program's to drive as well (a board reset by a pulse of
  // DTR while the application talks to it).
  void apply_settings(const LineSettings& s) override {
    break_on_ = s.break_on;
    tell_lines();
  }
  void set_modem_outputs(bool dtr, bool rts) override {
    dtr_ = dtr;
    rts_ = rts;
    tell_lines();
  }
  ModemInputs modem_inputs() const override;
  bool own_settings(LineSettings& s) const override {
    s = snap_.settings;
    return true;
  }
  std::string name() const override { return wiring_; }
  std::string note() const override {
    TapPortState st;
    state(st);
    return tap_status_text(st);
  }
  std::string report() const override;

  bool join(std::shared_ptr<TapRelay> relay) {
    if (relay_ || side_ != TAP_APP_SIDE || relay->parts().link != link_) return false;
    relay_ = std::move(relay);
    snap_ = relay_->snapshot(side_);
    if (lines_driven_) tell_lines();
    return true;
  }
  const std::shared_ptr<TapRelay>& relay() const { return relay_; }
  TapSide side() const { return side_; }
  void state(TapPortState& out) const {
    out.line_side = side_ == TAP_LINE_SIDE;
    out.inject = inject_;
    out.app_holds = snap_.app_holds;
    out.settings = snap_.settings;
    out.copies_lost = snap_.copies_lost;
    out.keys_refused = keys_refused_;
    out.app_dropped = side_ == TAP_LINE_SIDE ? snap_.app_dropped : 0;
  }

 private:
  // The line's own lines on the line side; on the application side CTS,
  // DSR and CD while the application holds the link, as a pseudo-terminal
  // line shows its peer.
  ModemInputs modem_inputs_of(const TapSnapshot& s) const {
    if (side_ == TAP_LINE_SIDE) return s.line_inputs;
    ModemInputs in;
    in.cts = in.dsr = in.cd = s.app_holds;
    return in;
  }
  void tell_lines() {
    lines_driven_ = true;
    if (relay_) relay_->program_lines(side_, dtr_, rts_, break_on_);
  }

  std::string wiring_;
  TapSide side_;
  std::string link_;
  bool inject_;
  std::shared_ptr<TapRelay> relay_;
  TapSnapshot snap_{};
  uint64_t keys_refused_ = 0;
  // What this end's UART drives; told to the relay once it has driven them.
  bool dtr_ = true, rts_ = true, break_on_ = false, lines_driven_ = false;
};

void TapEnd::service(const pollfd*, size_t, uint64_t) {
  if (!relay_) return;
  uint8_t buf[4096];
  for (;;) {
    size_t room = sink_ ? std::min(sink_->line_room(), sizeof buf) : sizeof buf;
    if (room == 0) break;
    uint64_t arrived_ns = 0;
    size_t n = relay_->take_copy(side_, buf, room, &arrived_ns);
    if (n == 0) break;
    // The relay reads on the real clock; a machine on a virtual one (tests)
    // takes the bytes as arriving now.
    if (sink_ && clock_is_virtual()) sink_->line_received(buf, n);
    else if (sink_) sink_->line_received_at(buf, n, arrived_ns);
  }
  TapSnapshot now = relay_->snapshot(side_);
  bool lines_changed = modem_inputs_of(now) != modem_inputs_of(snap_);
  std::string before = note();
  snap_ = now;
  health_.set(now.health, now.why);
  if (note() != before) note_line_change();
  if (lines_changed && sink_) sink_->line_modem_changed();
}

ModemInputs TapEnd::modem_inputs() const { return modem_inputs_of(snap_); }

std::string TapEnd::report() const {
  std::string r;
  if (side_ == TAP_LINE_SIDE && relay_) r = relay_->report();
  if (side_ == TAP_APP_SIDE && !relay_) r = "no tap publishes " + link_;
  TapSnapshot s = relay_ ? relay_->snapshot(side_) : TapSnapshot{};
  if (s.copies_lost > 0)
    add_report_part(r, std::to_string(s.copies_lost) + " bytes relayed but not shown: the monitor fell behind");
  return r;
}

}  // namespace

std::unique_ptr<LineBackend> make_tap_line_end(const std::string& wiring, std::string& error) {
  TapParts parts;
  if (!is_tap_wiring(wiring) || !parse_tap(wiring.substr(4), parts, error)) return nullptr;
  std::unique_ptr<LineBackend> line;
  if (parts.line.rfind("tcp:", 0) == 0) line = make_tcp_backend(parts.line.substr(4), error);
  else if (parts.line.rfind("rfc2217:", 0) == 0) line = make_rfc2217_backend(parts.line.substr(8), error);
  else line = make_device_backend(parts.line);
  if (!line) return nullptr;
  auto relay = std::make_shared<TapRelay>(parts, std::move(line));
  return std::make_unique<TapEnd>(wiring, TAP_LINE_SIDE, parts.link, parts.inject, std::move(relay));
}

std::unique_ptr<LineBackend> make_tap_app_end(const std::string& wiring, std::string& error) {
  TapAppParts parts;
  if (!is_tap_app_wiring(wiring) || !parse_tap_app(wiring.substr(8), parts, error)) return nullptr;
  return std::make_unique<TapEnd>(wiring, TAP_APP_SIDE, parts.link, parts.inject, nullptr);
}

bool join_tap(LineBackend& line_end, LineBackend& app_end) {
  auto* line = dynamic_cast<TapEnd*>(&line_end);
  auto* app = dynamic_cast<TapEnd*>(&app_end);
  if (!line || !app || line->side() != TAP_LINE_SIDE || !line->relay()) return false;
  return app->join(line->relay());
}

bool tap_port_state(const LineBackend& backend, TapPortState& out) {
  auto* end = dynamic_cast<const TapEnd*>(&backend);
  if (!end) return false;
  end->state(out);
  return true;
}

std::string tap_status_text(const TapPortState& st) {
  char text[64];
  if (st.app_dropped > 0) {
    std::snprintf(text, sizeof text, "app not reading: %llu dropped", static_cast<unsigned long long>(st.app_dropped));
    return std::string(text).substr(0, 31);
  }
  int n = std::snprintf(text, sizeof text, "%s %lu %d%c%d", st.line_side ? "tap line" : "tap app",
                        static_cast<unsigned long>(st.settings.rate), st.settings.data_bits, st.settings.parity,
                        st.settings.stop_bits);
  if (st.copies_lost > 0)
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " lost %llu", static_cast<unsigned long long>(st.copies_lost));
  else if (!st.inject)
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " listening");
  return std::string(text).substr(0, 31);
}

}  // namespace hosted
