// The remote line over the background MQTT client: the client's thread
// talks to the broker; this backend, polled with the other lines, takes
// what the client heard and hands the bytes to the UART as its wire has
// room, so the UART paces them as the remote line runs.
#include "lines/mqtt_backend.h"

#include <unistd.h>

#include <deque>

#include "lines/line_failures.h"
#include "lines/remote_line_state.h"
#include "pc/machine.h"
#include "service/command_line.h"
#include "service/mqtt_client.h"
#include "service/mqtt_url.h"

namespace hosted {
namespace {

constexpr size_t RX_HELD_LIMIT = 1u << 20;  // bytes heard and not yet on the wire
constexpr size_t TX_BATCH = 4096;
constexpr uint64_t TX_GATHER_US = 1000;
constexpr uint64_t WIRE_LOOK_US = 2000;     // while bytes wait for room on the wire
constexpr uint64_t FINISH_WAIT_MS = 500;
constexpr size_t ARRIVAL_TIMES_KEPT = 4096;  // reads whose remote time is known

// "PREFIX/COMn" of a remote wiring: a valid prefix, then COM and a number.
bool split_remote_topic(const std::string& path, std::string& prefix, std::string& error) {
  size_t slash = path.rfind('/');
  std::string port = slash == std::string::npos ? path : path.substr(slash + 1);
  bool com = port.size() > 3 && port.compare(0, 3, "COM") == 0 && port.find_first_not_of("0123456789", 3) == std::string::npos;
  if (slash == std::string::npos || slash == 0 || !com) {
    error = "expected mqtt://HOST[:PORT]/PREFIX/COMn (the remote monitor's topic prefix and port)";
    return false;
  }
  prefix = path.substr(0, slash);
  return valid_topic_prefix(path, error);
}

int line_number = 0;

class MqttLine final : public LineBackend {
 public:
  MqttLine(std::string wiring, MqttUrl url, std::string prefix)
      : wiring_(std::move(wiring)), url_(std::move(url)), prefix_(std::move(prefix)), base_(url_.path) {}
  ~MqttLine() override { stop(); }

  void start() override;
  void stop() override {
    if (!client_) return;
    flush_tx();
    client_->finish(FINISH_WAIT_MS);
    client_.reset();
  }
  void add_fds(std::vector<pollfd>& fds) override {
    if (client_) fds.push_back(pollfd{client_->wake_fd(), POLLIN, 0});
  }
  void service(const pollfd* fds, size_t n, uint64_t now_us) override {
    if (n > 0 && (fds[0].revents & POLLIN)) take();
    deliver();
    if (now_us >= tx_due_) flush_tx();
  }
  uint64_t next_due_us() const override {
    uint64_t due = tx_due_;
    if (!held_.empty() && have_state_) due = std::min(due, io_time_us() + WIRE_LOOK_US);
    return due;
  }
  void transmit(uint8_t byte) override {
    tx_ += static_cast<char>(byte);
    if (tx_.size() >= TX_BATCH) flush_tx();
    else if (tx_due_ == NEVER) {
      tx_due_ = io_time_us() + TX_GATHER_US;
      request_service_at(tx_due_);
    }
  }
  void apply_settings(const LineSettings&) override {}
  void set_modem_outputs(bool, bool) override {}
  ModemInputs modem_inputs() const override {
    ModemInputs in;
    in.cts = remote_.cts;
    in.dsr = remote_.dsr;
    in.ri = remote_.ri;
    in.cd = remote_.cd;
    return in;
  }
  // The remote line's rate and format: the UART paces what it hears so.
  bool own_settings(LineSettings& s) const override {
    s = LineSettings{};
    s.rate = remote_.rate ? remote_.rate : 115200;
    s.data_bits = remote_.data_bits;
    s.parity = remote_.parity;
    s.stop_bits = remote_.stop_bits;
    return true;
  }
  std::string name() const override { return wiring_; }
  std::string report() const override {
    std::string report = failures_.text("cannot reach the broker: ", "lost the broker");
    if (lost_) add_report_part(report, std::to_string(lost_) + " messages of the remote line missed");
    if (dropped_) add_report_part(report, std::to_string(dropped_) + " bytes dropped (the line could not take them)");
    return report;
  }
  std::string remote_time(uint64_t arrival_us) const override;
  std::string note() const override {
    if (lost_) return "remote, " + std::to_string(lost_) + " missed";
    return {};
  }

 private:
  void take();
  void deliver();
  void compact_held();
  void flush_tx() {
    tx_due_ = NEVER;
    if (tx_.empty() || !client_) return;
    client_->publish(base_ + "/tx", std::move(tx_));
    tx_.clear();
  }
  void follow_state();
  void heard_rx(const MqttMessage& m);

  std::string wiring_;
  MqttUrl url_;
  std::string prefix_;  // the remote monitor's
  std::string base_;    // PREFIX/COMn
  std::unique_ptr<MqttClient> client_;
  LineFailures failures_;
  bool broker_up_ = false;
  bool have_state_ = false;
  bool remote_offline_ = false;
  bool status_known_ = false;
  RemoteLineState remote_;
  uint64_t last_n_ = 0;
  uint64_t lost_ = 0;
  uint64_t dropped_ = 0;
  std::string held_;
  size_t held_from_ = 0;
  // Where each remote message begins in held_ (its offset), with its time.
  std::deque<std::pair<size_t, std::string>> held_times_;
  // The remote time of what arrived here at a local time, latest last.
  std::deque<std::pair<uint64_t, std::string>> arrival_times_;
  std::string tx_;
  uint64_t tx_due_ = NEVER;
};

void MqttLine::start() {
  const MqttOptions& options = command_line().mqtt;
  MqttSettings settings;
  settings.url = url_;
  settings.ca_file = options.ca_file;
  settings.qos = options.qos;
  std::string error;
  if (!mqtt_available()) error = "this tapline was built without MQTT";
  if (error.empty() && !options.auth_file.empty())
    settings.has_credentials = read_mqtt_credentials(options.auth_file, settings.credentials, error);
  if (!error.empty()) {
    failures_.failed(error);
    health_.set(LineHealth::fault, error);
    return;
  }
  char host[64] = {};
  ::gethostname(host, sizeof host - 1);
  settings.client_id = "tapline-" + std::string(host) + "-" + std::to_string(::getpid()) + "-line" + std::to_string(++line_number);
  settings.subscriptions = {base_ + "/state", base_ + "/rx", prefix_ + "/status"};
  client_ = std::make_unique<MqttClient>(settings);
  client_->start();
  health_.set(LineHealth::waiting, "connecting to the broker");
}

// The line's health from what is known of the broker and the remote line.
void MqttLine::follow_state() {
  if (!broker_up_) return;
  if (remote_offline_) health_.set(LineHealth::waiting, "the remote monitor is offline");
  else if (!have_state_) health_.set(LineHealth::waiting, "no state from the remote line yet");
  else if (remote_.state == "up" || remote_.state == "reconnected") health_.set(LineHealth::working);
  else health_.set(LineHealth::waiting, "the remote line is " + remote_.state);
}

void MqttLine::heard_rx(const MqttMessage& m) {
  uint64_t n = 0;
  for (const auto& [name, value] : m.properties)
    if (name == "n") n = std::strtoull(value.c_str(), nullptr, 10);
  if (n != 0 && last_n_ != 0) {
    // A repeat after a redelivery; a count back at 1 is the remote monitor
    // started again.
    if (n <= last_n_ && !(n == 1 && last_n_ > 1)) return;
    if (n > last_n_ + 1) lost_ += n - last_n_ - 1;
  }
  if (n != 0) last_n_ = n;
  size_t room = held_.size() - held_from_ < RX_HELD_LIMIT ? RX_HELD_LIMIT - (held_.size() - held_from_) : 0;
  size_t keep = std::min(room, m.payload.size());
  std::string t;
  for (const auto& [name, value] : m.properties)
    if (name == "t") t = value;
  if (keep > 0) held_times_.emplace_back(held_.size(), t);
  held_.append(m.payload, 0, keep);
  dropped_ += m.payload.size() - keep;
}

void MqttLine::take() {
  std::vector<MqttMessage> messages;
  std::vector<MqttNotice> notices;
  client_->take(messages, notices);
  for (const MqttNotice& n : notices) {
    if (n.kind == MqttNotice::connected) {
      if (!broker_up_) failures_.up();
      status_known_ = false;  // the retained status comes again
      broker_up_ = true;
      follow_state();
    } else if (n.kind == MqttNotice::lost || n.kind == MqttNotice::failed) {
      if (broker_up_) failures_.lost(n.text);
      else failures_.failed(n.text);
      broker_up_ = false;
      health_.set(LineHealth::down, n.text);
    }
  }
  for (const MqttMessage& m : messages) {
    if (m.topic == base_ + "/rx") {
      heard_rx(m);
    } else if (m.topic == base_ + "/state") {
      RemoteLineState r;
      if (!parse_remote_line_state(m.payload, r)) continue;
      bool modem = r.cts != remote_.cts || r.dsr != remote_.dsr || r.ri != remote_.ri || r.cd != remote_.cd;
      remote_ = r;
      have_state_ = true;
      if (modem && sink_) sink_->line_modem_changed();
    } else if (m.topic == prefix_ + "/status") {
      // A remote monitor that comes online again counts from 1 again.
      bool offline = m.payload == "offline";
      if (!offline && (remote_offline_ || !status_known_)) last_n_ = 0;
      remote_offline_ = offline;
      status_known_ = true;
    }
  }
  follow_state();
}

// Each remote message's bytes are handed over on their own, so that the
// time they are given here can be matched with the remote one.
void MqttLine::deliver() {
  if (!sink_ || !have_state_) return;
  while (held_from_ < held_.size()) {
    size_t room = sink_->line_room();
    while (held_times_.size() > 1 && held_times_[1].first <= held_from_) held_times_.pop_front();
    size_t end = held_times_.size() > 1 ? held_times_[1].first : held_.size();
    size_t n = std::min(room, end - held_from_);
    if (n == 0) {
      compact_held();
      return;
    }
    sink_->line_received(reinterpret_cast<const uint8_t*>(held_.data() + held_from_), n);
    if (!held_times_.empty() && held_times_.front().first >= held_from_ && !held_times_.front().second.empty()) {
      uint64_t local = sink_->line_last_arrival_ns() / 1000;
      // Two messages handed over at one local time: the first one's time stands.
      if (arrival_times_.empty() || arrival_times_.back().first != local)
        arrival_times_.emplace_back(local, held_times_.front().second);
      if (arrival_times_.size() > ARRIVAL_TIMES_KEPT) arrival_times_.pop_front();
    }
    held_from_ += n;
  }
  held_.clear();
  held_from_ = 0;
  held_times_.clear();
}

// What was handed over leaves the front of held_ now and then.
void MqttLine::compact_held() {
  if (held_from_ < (64u << 10)) return;
  held_.erase(0, held_from_);
  for (auto& [offset, t] : held_times_) offset = offset > held_from_ ? offset - held_from_ : 0;
  held_from_ = 0;
}

std::string MqttLine::remote_time(uint64_t arrival_us) const {
  for (auto it = arrival_times_.rbegin(); it != arrival_times_.rend(); ++it)
    if (it->first == arrival_us) return it->second;
  return {};
}

}  // namespace

bool is_mqtt_wiring(const std::string& w) { return w.rfind("mqtt://", 0) == 0 || w.rfind("mqtts://", 0) == 0; }

std::string check_mqtt_wiring(const std::string& w) {
  MqttUrl url;
  std::string error, prefix;
  if (!parse_mqtt_url(w, url, error) || !split_remote_topic(url.path, prefix, error)) return error;
  return {};
}

std::unique_ptr<LineBackend> make_mqtt_backend(const std::string& w, std::string& error) {
  MqttUrl url;
  std::string prefix;
  if (!parse_mqtt_url(w, url, error) || !split_remote_topic(url.path, prefix, error)) return nullptr;
  return std::make_unique<MqttLine>(w, url, prefix);
}

}  // namespace hosted
