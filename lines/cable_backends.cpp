// The loopback plug and the null-modem cable.
#include "lines/cable_backends.h"

#include <string>

#include "pc/machine.h"

namespace hosted {
namespace {

// A line whose far side is a UART's sink: what this side sends and the
// outputs it drives arrive there as received bytes and modem inputs.
class CableEnd : public LineBackend {
 public:
  explicit CableEnd(std::string wiring) : wiring_(std::move(wiring)) {}
  void start() override {}
  void stop() override { far_ = nullptr; }
  void add_fds(std::vector<pollfd>&) override {}
  void service(const pollfd*, size_t, uint64_t) override {}
  uint64_t next_due_us() const override { return NEVER; }

  void transmit(uint8_t byte) override {
    LineSink* to = far_sink();
    // Nothing lost silently: a far UART whose wire is full is a peer that
    // does not read, and the byte goes the way of an unread line.
    if (to && to->line_room() > 0) to->line_received(&byte, 1);
  }
  void apply_settings(const LineSettings& s) override {
    LineSink* to = far_sink();
    if (s.break_on && !break_on_ && to) to->line_condition(LINE_BREAK);
    break_on_ = s.break_on;
  }
  void set_modem_outputs(bool dtr, bool rts) override;
  ModemInputs modem_inputs() const override { return far_ ? far_->driven_ : ModemInputs{}; }
  std::string name() const override { return wiring_; }
  std::string report() const override { return far_ || loop_ ? "" : "not joined to another UART"; }

  CableEnd* far_ = nullptr;  // the other end (this one for a loopback plug)
  bool loop_ = false;
  ModemInputs driven_{};     // what this end's outputs make of the far inputs

 private:
  LineSink* far_sink() const { return far_ ? far_->sink_ : nullptr; }
  std::string wiring_;
  bool break_on_ = false;
};

void CableEnd::set_modem_outputs(bool dtr, bool rts) {
  ModemInputs in;
  in.dsr = in.cd = dtr;
  in.cts = rts;
  if (in == driven_) return;
  driven_ = in;
  if (LineSink* to = far_sink()) to->line_modem_changed();
}

}  // namespace

std::unique_ptr<LineBackend> make_loopback_backend() {
  auto plug = std::make_unique<CableEnd>("loopback");
  plug->far_ = plug.get();
  plug->loop_ = true;
  return plug;
}

std::unique_ptr<LineBackend> make_null_modem_end(const std::string& wiring) {
  return std::make_unique<CableEnd>(wiring);
}

bool join_null_modem(LineBackend& a, LineBackend& b) {
  auto* ea = dynamic_cast<CableEnd*>(&a);
  auto* eb = dynamic_cast<CableEnd*>(&b);
  if (!ea || !eb || ea->loop_ || eb->loop_) return false;
  ea->far_ = eb;
  eb->far_ = ea;
  return true;
}

}  // namespace hosted
