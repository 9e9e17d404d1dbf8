// The scripted test line.
#include "tests/support/scripted_backend.h"

#include "pc/machine.h"

namespace hosted {

// Plays the far end of a line for a UART: pushes go straight to the attached sink_ and are dropped
// while there is none, and what the UART does is recorded in public fields. tx and tx_times_us
// grow and empty together, so one index describes one byte.
void ScriptedBackend::push_rx(const std::string& bytes) {
  push_rx(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void ScriptedBackend::push_rx(const uint8_t* bytes, size_t n) {
  if (sink_ && n) sink_->line_received(bytes, n);
}

void ScriptedBackend::push_condition(uint8_t lsr_bits) {
  if (sink_) sink_->line_condition(lsr_bits);
}

void ScriptedBackend::set_modem(const ModemInputs& inputs) {
  inputs_ = inputs;
  // inputs_ is already updated, so modem_inputs() gives the sink the new levels.
  if (sink_) sink_->line_modem_changed();
}

std::string ScriptedBackend::take_tx() {
  std::string out(tx.begin(), tx.end());
  tx.clear();
  tx_times_us.clear();
  return out;
}

uint64_t ScriptedBackend::next_due_us() const { return NEVER; }

void ScriptedBackend::transmit(uint8_t byte) {
  tx.push_back(byte);
  tx_times_us.push_back(now_us());
}

void ScriptedBackend::apply_settings(const LineSettings& s) {
  settings = s;
  ++settings_applied;
}

void ScriptedBackend::set_modem_outputs(bool dtr_on, bool rts_on) {
  dtr = dtr_on;
  rts = rts_on;
  ++outputs_applied;
}

}  // namespace hosted
