// The ports on an MQTT broker. Received bytes are gathered per port into one
// message per arrival time and handed to the background client, which
// queues them while the broker is away; line reports are looked at a few
// times a second and the retained state published when one changed.
#include "service/mqtt_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <vector>

#include "lines/line_failures.h"
#include "lines/line_health.h"
#include "pc/machine.h"
#include "pc/uart_board.h"
#include "pc/wall_clock.h"
#include "platform/time_stamps.h"
#include "platform/unattended.h"
#include "service/event_lines.h"
#include "service/line_json.h"
#include "service/mqtt_client.h"
#include "service/port_sockets.h"

namespace hosted {
namespace {

constexpr int PORTS = 4;
// The bytes of one read reach the monitor at the line's pace, in bursts on
// the UART's grid: a message is sent once its port has been quiet for
// RX_QUIET_CHARS character times with nothing more on the way to the
// program, or after RX_QUIET_MAX_US of quiet whatever waits; at once when a
// byte of another read comes. The looks fall on the millisecond grid the
// lines' own timers use, so that they cost no wake-up of their own.
constexpr uint64_t RX_QUIET_CHARS = 3;
constexpr uint64_t RX_QUIET_MAX_US = 1000;
constexpr uint64_t RX_GRID_US = 1000;
constexpr uint64_t EVENTS_GATHER_US = 20000;
constexpr uint64_t STATE_LOOK_US = 200000;
constexpr size_t RX_MESSAGE_LIMIT = 64u << 10;
constexpr size_t TX_AHEAD_LIMIT = 64u << 10;  // bytes from tx held for a port
constexpr uint64_t CLOSE_WAIT_MS = 2000;

void say(const std::string& text) { log_line(("mqtt " + text).c_str()); }

struct RxGroup {
  std::string bytes;
  uint64_t arrival_us = 0;  // clock_us clock
  uint64_t due_us = NEVER;  // looked at then, unless more bytes of its read come
  uint64_t last_us = 0;     // when its latest byte was taken
};

class MqttOutput : public Participant {
 public:
  MqttOutput(const MqttSettings& settings, const std::string& prefix, bool tx)
      : client_(settings), prefix_(prefix), tx_(tx), where_(settings.url.host + ":" + std::to_string(settings.url.port)) {}

  void start() {
    client_.retain(prefix_ + "/status", "online");
    client_.start();
  }
  void close();

  [[gnu::noinline]] void received(int port, int b, uint64_t arrival_us);
  int input(int port) const { return input_[port].empty() ? -1 : input_[port].front(); }
  void input_taken(int port) {
    if (!input_[port].empty()) input_[port].pop_front();
  }
  void port_address(int port, uint16_t addr);
  void line_event(int port, const char* state, const std::string& text);
  std::string note(uint16_t addr) const { return addr && addr == addr_[0] ? note_ : std::string(); }
  MqttOutputCounters counters() const {
    MqttOutputCounters c = counters_;
    c.dropped = client_.dropped();
    return c;
  }

  void add_fds(std::vector<pollfd>& fds) override { fds.push_back(pollfd{client_.wake_fd(), POLLIN, 0}); }
  void service(const pollfd* fds, size_t n, uint64_t now_us) override;
  uint64_t next_due_us() const override {
    uint64_t due = state_due_;
    if (rx_due_ < due) due = rx_due_;
    if (events_due_ < due) due = events_due_;
    return due;
  }

 private:
  std::string port_topic(int port, const char* what) const {
    return prefix_ + "/COM" + std::to_string(port + 1) + "/" + what;
  }
  void flush_rx(int port);
  void flush_events() {
    runs_.emit([this](const std::string& line) { client_.publish(prefix_ + "/events", line.substr(0, line.size() - 1)); });
    events_due_ = NEVER;
  }
  void publish_state(int port, bool event);
  void take_incoming();
  void update_note();

  MqttClient client_;
  std::string prefix_;
  bool tx_;
  std::string where_;
  uint16_t addr_[PORTS] = {};
  RxGroup rx_[PORTS];
  uint64_t rx_seq_[PORTS] = {};
  uint64_t rx_last_t_[PORTS] = {};
  uint64_t rx_due_ = NEVER;
  EventRuns runs_;
  uint64_t events_due_ = NEVER;
  uint64_t state_due_ = 0;
  std::string state_[PORTS];   // as last told; empty before
  std::string text_[PORTS];
  std::string told_[PORTS];    // the report last published, without its time
  std::deque<uint8_t> input_[PORTS];
  bool tx_full_said_ = false;
  std::string note_;
  MqttOutputCounters counters_;
};

void MqttOutput::port_address(int port, uint16_t addr) {
  if (addr_[port] == addr) return;
  addr_[port] = addr;
  if (port == 0 && !note_.empty()) note_line_change();  // the remark moves to this row
  // A line read as its bytes come gives every read its own time.
  if (Uart* u = uart_at(addr)) u->set_output_times(true);
}

void MqttOutput::flush_rx(int port) {
  RxGroup& g = rx_[port];
  if (g.bytes.empty()) return;
  // The calendar is read afresh for each conversion and may wobble by a
  // microsecond: a port's times are kept from going back.
  uint64_t t = std::max(calendar_us(g.arrival_us), rx_last_t_[port]);
  rx_last_t_[port] = t;
  MqttProperties props{{"t", seconds_text(t)}, {"n", std::to_string(++rx_seq_[port])}};
  // A line heard from another monitor: its time travels on beside ours.
  if (Uart* u = uart_at(addr_[port])) {
    std::string remote = u->backend().remote_time(g.arrival_us);
    if (!remote.empty()) props.emplace_back("rt", remote);
  }
  client_.publish(port_topic(port, "rx"), std::move(g.bytes), std::move(props));
  g.bytes.clear();
  g.due_us = NEVER;
  ++counters_.rx_messages;
}

void MqttOutput::received(int port, int b, uint64_t arrival_us) {
  RxGroup& g = rx_[port];
  if (!g.bytes.empty() && (g.arrival_us != arrival_us || g.bytes.size() >= RX_MESSAGE_LIMIT)) flush_rx(port);
  if (g.bytes.empty()) g.arrival_us = arrival_us;
  uint64_t now = io_time_us();
  uint64_t quiet = 0;
  if (Uart* u = uart_at(addr_[port])) quiet = RX_QUIET_CHARS * u->char_time_ns() / 1000;
  g.due_us = next_on_grid(now + quiet, RX_GRID_US);
  g.last_us = now;
  // Asked for once per run of bytes: a later due time is found again when it comes.
  if (rx_due_ == NEVER) {
    rx_due_ = g.due_us;
    request_service_at(rx_due_);
  }
  g.bytes += static_cast<char>(b);
  runs_.add(port, b, addr_[port]);
  if (events_due_ == NEVER) {
    events_due_ = io_time_us() + EVENTS_GATHER_US;
    request_service_at(events_due_);
  }
}

void MqttOutput::publish_state(int port, bool event) {
  if (state_[port].empty() || !addr_[port]) return;
  std::string fields = line_report_fields(addr_[port]);
  std::string key = fields + state_[port] + text_[port];
  if (!event && key == told_[port]) return;
  told_[port] = key;
  std::string json = line_state_json(port, wall_clock_us(), fields, state_[port].c_str(), text_[port]);
  if (event) {
    flush_events();  // the bytes before the change go first
    client_.publish(prefix_ + "/events", json);
  }
  client_.retain(port_topic(port, "state"), json);
}

// The line's states; anything else told (a break, a parity or framing
// error) is an event of the line, not a state it is in.
bool is_line_state(const std::string& state) {
  for (const char* s : {"up", "reconnected", "waiting", "down", "busy", "fault"})
    if (state == s) return true;
  return false;
}

void MqttOutput::line_event(int port, const char* state, const std::string& text) {
  if (!is_line_state(state)) {
    flush_events();
    client_.publish(prefix_ + "/events", line_state_json(port, wall_clock_us(), line_report_fields(addr_[port]), state, text));
    return;
  }
  state_[port] = state;
  text_[port] = text;
  publish_state(port, true);
}

void MqttOutput::take_incoming() {
  std::vector<MqttMessage> messages;
  std::vector<MqttNotice> notices;
  client_.take(messages, notices);
  for (const MqttMessage& m : messages) {
    if (!tx_) continue;
    for (int port = 0; port < PORTS; ++port) {
      if (m.topic != port_topic(port, "tx")) continue;
      std::deque<uint8_t>& q = input_[port];
      size_t room = q.size() < TX_AHEAD_LIMIT ? TX_AHEAD_LIMIT - q.size() : 0;
      size_t take = m.payload.size() < room ? m.payload.size() : room;
      q.insert(q.end(), m.payload.begin(), m.payload.begin() + static_cast<long>(take));
      if (take < m.payload.size()) {
        counters_.tx_dropped += m.payload.size() - take;
        if (!tx_full_said_) say(where_ + ": COM" + std::to_string(port + 1) + " cannot take what tx sends so fast: bytes dropped");
        tx_full_said_ = true;
      }
    }
  }
  for (const MqttNotice& n : notices) {
    say(where_ + ": " + n.text);
    std::string line = "{\"time\":" + seconds_text(wall_clock_us()) + ",\"mqtt\":\"" +
                       (n.kind == MqttNotice::connected ? "connected"
                        : n.kind == MqttNotice::dropping ? "dropping"
                                                         : "away") +
                       "\",\"text\":\"" + json_text(n.text) + "\"}";
    sockets_event_note(line + "\n");
    if (n.kind != MqttNotice::failed) client_.publish(prefix_ + "/events", line);
    if (n.kind == MqttNotice::connected) tx_full_said_ = false;
  }
}

void MqttOutput::update_note() {
  uint64_t dropped = client_.dropped();
  std::string note;
  if (!client_.connected()) note = "mqtt: no broker";
  if (dropped) note += (note.empty() ? "mqtt: " : ", ") + std::to_string(dropped) + " dropped";
  if (note != note_) {
    note_ = note;
    note_line_change();
  }
}

void MqttOutput::service(const pollfd* fds, size_t n, uint64_t now_us) {
  if (n > 0 && (fds[0].revents & POLLIN)) take_incoming();
  if (now_us >= rx_due_) {
    rx_due_ = NEVER;
    for (int port = 0; port < PORTS; ++port) {
      RxGroup& g = rx_[port];
      if (g.bytes.empty()) continue;
      if (now_us >= g.due_us) {
        Uart* u = uart_at(addr_[port]);
        if (u && u->receive_pending() && now_us < g.last_us + RX_QUIET_MAX_US) g.due_us = next_on_grid(g.last_us + RX_QUIET_MAX_US - 1, RX_GRID_US);
        else flush_rx(port);
      }
      if (!g.bytes.empty()) rx_due_ = std::min(rx_due_, g.due_us);
    }
    if (rx_due_ != NEVER) request_service_at(rx_due_);
  }
  if (now_us >= events_due_) flush_events();
  if (now_us >= state_due_) {
    for (int port = 0; port < PORTS; ++port) publish_state(port, false);
    update_note();
    state_due_ = now_us + STATE_LOOK_US;
  }
}

void MqttOutput::close() {
  for (int port = 0; port < PORTS; ++port) flush_rx(port);
  flush_events();
  for (int port = 0; port < PORTS; ++port) {
    if (state_[port].empty() || !addr_[port]) continue;
    client_.retain(port_topic(port, "state"), line_state_json(port, wall_clock_us(), line_report_fields(addr_[port]),
                                                              "stopped", "the monitor stopped"));
  }
  client_.retain(prefix_ + "/status", "offline");
  client_.finish(CLOSE_WAIT_MS);
}

MqttOutput* output = nullptr;
std::string startup_fault;  // the status row's word for options that could not be used

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
  return name;
}

}  // namespace

std::string default_mqtt_prefix() {
  std::string host = host_name();
  for (char& c : host)
    if (c == '/' || c == '+' || c == '#') c = '_';
  return "tapline/" + host;
}

bool mqtt_output_open(const MqttOptions& options, std::string& error) {
  mqtt_output_close();
  startup_fault.clear();
  if (options.url.empty()) return true;
  MqttSettings settings;
  std::string prefix = options.topic.empty() ? default_mqtt_prefix() : options.topic;
  bool ok = mqtt_available();
  if (!ok) error = "this tapline was built without MQTT (without libmosquitto); --mqtt is not used";
  ok = ok && parse_mqtt_url(options.url, settings.url, error);
  if (ok && !settings.url.path.empty()) {
    error = "\"" + options.url + "\": no path after the broker (the topics' prefix is --mqtt-topic)";
    ok = false;
  }
  ok = ok && valid_topic_prefix(prefix, error);
  if (ok && !options.ca_file.empty() && !settings.url.tls) {
    error = "--mqtt-ca is for mqtts:// only";
    ok = false;
  }
  if (ok && !options.auth_file.empty()) {
    settings.has_credentials = read_mqtt_credentials(options.auth_file, settings.credentials, error);
    ok = settings.has_credentials;
  }
  if (ok && !options.ca_file.empty() && ::access(options.ca_file.c_str(), R_OK) != 0) {
    error = options.ca_file + ": " + errno_words(errno);
    ok = false;
  }
  if (!ok) {
    startup_fault = "mqtt: off, see the log";
    say(error + "; monitoring goes on without the broker");
    return false;
  }
  settings.ca_file = options.ca_file;
  settings.qos = options.qos;
  settings.client_id = "tapline-" + host_name().substr(0, 40) + "-" + std::to_string(::getpid());
  settings.will_topic = prefix + "/status";
  settings.will_payload = "offline";
  if (options.tx)
    for (int port = 0; port < PORTS; ++port) settings.subscriptions.push_back(prefix + "/COM" + std::to_string(port + 1) + "/tx");
  output = new MqttOutput(settings, prefix, options.tx);
  add_participant(output);
  output->start();
  return true;
}

void mqtt_output_close() {
  if (!output) return;
  remove_participant(output);
  output->close();
  delete output;
  output = nullptr;
}

bool mqtt_output_on() { return output != nullptr; }

void mqtt_output_received(int port, int b, uint64_t arrival_us) {
  if (output && port >= 0 && port < PORTS) output->received(port, b, arrival_us);
}

int mqtt_output_input(int port) { return output && port >= 0 && port < PORTS ? output->input(port) : -1; }

void mqtt_output_input_taken(int port) {
  if (output && port >= 0 && port < PORTS) output->input_taken(port);
}

void mqtt_output_port_address(int port, uint16_t addr) {
  if (output && port >= 0 && port < PORTS) output->port_address(port, addr);
}

void mqtt_output_line_event(int port, const char* state, const std::string& text) {
  if (output && port >= 0 && port < PORTS) output->line_event(port, state, text);
}

std::string mqtt_output_note(uint16_t addr) {
  if (output) return output->note(addr);
  return startup_fault;  // shown on every row: nothing else knows which is first
}

MqttOutputCounters mqtt_output_counters() { return output ? output->counters() : MqttOutputCounters{}; }

}  // namespace hosted
