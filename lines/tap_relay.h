// The relay of a virtual tap: a pseudo-terminal published for the
// application, the line it stands for (a device, TCP or RFC 2217 line
// backend), and a thread of its own that forwards every byte between the
// two at once, whatever the program does. Each direction is also copied for
// the program, into a bounded queue read by the UART that hears it; when the
// program falls behind, the copy loses bytes (counted), never the relay.
// The line is read whatever the application does: what an application that
// does not read leaves waiting past a second of line time is dropped for it
// alone, counted (the line's port still hears it all).
//
// The application's settings are read from the pseudo-terminal every 10 ms
// while it holds the link (a pseudo-terminal keeps rate and stop bits, not
// data bits or parity) and applied to the line; DTR and RTS go up on the
// line while the application holds the link.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lines/line_backend.h"
#include "lines/line_health.h"
#include "lines/output_queue.h"
#include "lines/tap_wiring.h"

namespace hosted {

// Which direction a copy holds: what the line sent (heard on the line side)
// or what the application sent (heard on the application side).
enum TapSide { TAP_LINE_SIDE = 0, TAP_APP_SIDE = 1 };

// What the program's side reads of the relay at each service.
struct TapSnapshot {
  ModemInputs line_inputs{};
  bool app_holds = false;
  LineSettings settings{};
  uint64_t copies_lost = 0;
  uint64_t app_dropped = 0;  // line bytes an application that did not read lost
  LineHealth::Kind health = LineHealth::working;  // the line's, as its backend tells it
  std::string why;
};

class TapRelay final : private LineSink {
 public:
  TapRelay(const TapParts& parts, std::unique_ptr<LineBackend> line);
  ~TapRelay() override;

  // Makes and publishes the pseudo-terminal and starts the relay's thread.
  void start();
  // Ends the thread, closes the line and removes the link.
  void stop();

  // The program's side, any thread but the relay's.
  // A descriptor that becomes readable when a side has news (bytes, lines).
  int news_fd(TapSide side) const { return news_[side]; }
  // Takes up to most copied bytes of a side, all read off their end at
  // *arrived_ns (the real clock); clears its news.
  size_t take_copy(TapSide side, uint8_t* out, size_t most, uint64_t* arrived_ns);
  TapSnapshot snapshot(TapSide side) const;
  // A byte to send as if it came from the other end of this side: on the
  // line side to the application, on the application side to the line.
  void inject(TapSide side, uint8_t byte);
  // What the UART of a side drives: its DTR and RTS and its break. The
  // line's DTR and RTS are up only while both sides' are (a side whose UART
  // never drove them counts as up) and the application holds the link, and
  // the line sends a break while either side's UART does.
  void program_lines(TapSide side, bool dtr, bool rts, bool break_on);
  // The line's problems and the relay's own, for the report at exit.
  std::string report() const;
  const TapParts& parts() const { return parts_; }

 private:
  void run();
  void look_for_app(uint64_t now);
  void app_gone();
  void read_app();
  void flush_app();
  void check_settings();
  void take_injected();
  void take_program_lines();
  void set_line_outputs();
  void watch_health();
  void copy(TapSide side, const uint8_t* bytes, size_t n);
  void tell(TapSide side);

  // LineSink: the line backend, called on the relay's thread.
  void line_received(const uint8_t* bytes, size_t n) override;
  void line_condition(uint8_t) override {}
  void line_modem_changed() override;
  size_t line_room() const override;
  bool line_served_by_own_thread() const override { return true; }

  TapParts parts_;
  std::unique_ptr<LineBackend> line_;
  std::string slave_;
  int master_ = -1, wake_ = -1, watch_ = -1;
  int news_[2] = {-1, -1};
  bool published_ = false;
  std::thread thread_;
  std::atomic<bool> stopping_{false};

  // The relay thread's own.
  bool held_ = false;          // the application holds the link
  bool app_blocked_ = false;   // the pseudo-terminal took no more: wait for POLLOUT
  bool app_lost_ = false;      // a write to the application failed: it went
  OutputQueue to_app_;         // the line's bytes on their way to the application
  uint64_t look_at_ = 0, settings_at_ = 0;
  LineSettings applied_{};
  bool applied_once_ = false;
  LineHealth::Kind seen_kind_ = LineHealth::working;
  std::string seen_why_;
  // The program's UARTs, as the relay last took them.
  bool program_dtr_ = true, program_rts_ = true, program_break_ = false;

  // Shared with the program's side.
  mutable std::mutex mu_;
  OutputQueue copies_[2];
  // When the bytes of each copy were read: the copy's running byte count at
  // the end of each read, with its time.
  struct ReadMark {
    uint64_t end, at_ns;
  };
  std::deque<ReadMark> marks_[2];
  uint64_t copied_[2] = {0, 0}, taken_[2] = {0, 0};
  bool told_[2] = {false, false};
  std::vector<uint8_t> injected_[2];
  struct ProgramLines {
    bool dtr = true, rts = true, break_on = false;
  } program_[2];
  ModemInputs line_inputs_{};
  bool app_holds_ = false;
  LineSettings settings_{};
  LineHealth::Kind health_ = LineHealth::working;
  uint64_t app_dropped_ = 0;
  std::string why_;
  std::string own_failure_;

  // The line backend: driven by the relay's thread, its report read by others.
  mutable std::mutex line_mu_;
};

}  // namespace hosted
