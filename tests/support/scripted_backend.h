// The line backend of unit tests: the test pushes what the line receives
// and the modem inputs, and reads what the UART transmitted, the modem
// outputs and the line settings as the UART applied them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lines/line_backend.h"

namespace hosted {

class ScriptedBackend : public LineBackend {
 public:
  // Bytes arriving from the line now (they wait on the UART's wire).
  void push_rx(const std::string& bytes);
  void push_rx(const uint8_t* bytes, size_t n);
  // A line condition (LINE_PARITY, LINE_BREAK...) for the next byte pushed.
  void push_condition(uint8_t lsr_bits);
  void set_modem(const ModemInputs& inputs);
  // What the line is doing, as a real backend would say it.
  void set_health(LineHealth::Kind kind, const std::string& why = {}) { health_.set(kind, why); }

  // What the UART did to the line.
  std::vector<uint8_t> tx;           // every byte transmitted, in order
  std::vector<uint64_t> tx_times_us; // the clock at each transmit
  bool dtr = false, rts = false;
  LineSettings settings{};
  int settings_applied = 0;          // apply_settings calls
  int outputs_applied = 0;           // set_modem_outputs calls
  bool started = false, stopped = false;
  // Set by a test: every fast rate is refused with this reason, as a device
  // that cannot make it would.
  std::string refusal;
  // Set by a test: the line's remark for its status row, as a tap gives one.
  std::string remark;

  // Takes the transmitted bytes as text and forgets them.
  std::string take_tx();

  void start() override { started = true; }
  void stop() override { stopped = true; }
  void add_fds(std::vector<pollfd>&) override {}
  void service(const pollfd*, size_t, uint64_t) override {}
  uint64_t next_due_us() const override;
  void transmit(uint8_t byte) override;
  void apply_settings(const LineSettings& s) override;
  std::string settings_refusal(const LineSettings&) override { return refusal; }
  void set_modem_outputs(bool dtr_on, bool rts_on) override;
  ModemInputs modem_inputs() const override { return inputs_; }
  std::string name() const override { return "scripted"; }
  std::string report() const override { return {}; }
  std::string note() const override { return remark; }

 private:
  ModemInputs inputs_{};
};

}  // namespace hosted
