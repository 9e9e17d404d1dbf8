// The background connection to an MQTT 5 broker, over libmosquitto. The
// library is driven by a thread of this client's own through its socket
// (mosquitto_socket, loop_read/write/misc), waiting on that socket and on an
// eventfd the monitor's side writes when it queued something. Each
// connection attempt gets a fresh library handle, so that nothing a lost
// connection left in the library is sent twice: what it had not confirmed
// comes back to the front of this client's own queue instead, and readers
// drop the duplicates by their sequence numbers.
#include "service/mqtt_client.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "lines/line_health.h"

#ifdef TAPLINE_MQTT
#include <mosquitto.h>
#include <mqtt_protocol.h>
#endif

namespace hosted {
namespace {

constexpr uint64_t RETRY_FAST_MS = 1000;   // during the first minute of an outage
constexpr uint64_t RETRY_SLOW_MS = 5000;   // after it
constexpr uint64_t FAST_FOR_MS = 60000;
constexpr uint64_t CONNACK_WAIT_MS = 10000;
constexpr int KEEPALIVE_S = 10;
constexpr uint16_t RECEIVE_MAXIMUM = 1000;
constexpr int READS_PER_WAKE = 1000;
// Bytes handed to the library and not yet confirmed: enough to keep a fast
// connection full, little enough that a lost one has not much to resend.
constexpr size_t LIBRARY_WINDOW = 1u << 20;

uint64_t steady_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void signal_fd(int fd) {
  uint64_t one = 1;
  ssize_t n = ::write(fd, &one, sizeof one);
  (void)n;
}

void drain_fd(int fd) {
  uint64_t value;
  ssize_t n = ::read(fd, &value, sizeof value);
  (void)n;
}

struct Queued {
  std::string topic;
  std::string payload;
  MqttProperties properties;
  bool retain = false;
  uint64_t seq = 0;
  size_t size() const {
    size_t n = topic.size() + payload.size() + 16;
    for (const auto& [k, v] : properties) n += k.size() + v.size() + 5;
    return n;
  }
};

}  // namespace

struct MqttClient::State {
  MqttSettings settings;
  std::string where;  // HOST:PORT, for the notices
  int to_thread = -1;
  int to_owner = -1;

  std::mutex mu;  // guards what the monitor's side and the thread share
  std::deque<Queued> queue;
  size_t queue_bytes = 0;
  std::map<std::string, std::string> retained;
  std::vector<std::string> retained_dirty;
  std::vector<MqttMessage> inbox;
  std::vector<MqttNotice> notices;
  bool dropping_said = false;
  uint64_t next_seq = 0;

  std::atomic<bool> wake_asked{false};
  std::atomic<size_t> library_bytes{0};
  std::atomic<bool> up{false};
  std::atomic<uint64_t> dropped{0};
  std::atomic<uint64_t> published{0};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> finish_by_ms{0};  // nonzero: finishing

  std::thread thread;
  std::mutex done_mu;
  std::condition_variable done_cv;
  bool done = false;

  // The thread's own.
#ifdef TAPLINE_MQTT
  mosquitto* m = nullptr;
#endif
  std::map<int, Queued> in_library;  // by message id
  bool socket_up = false;
  bool session_up = false;
  bool refused = false;
  std::string refusal;
  uint64_t connect_started_ms = 0;
  uint64_t outage_began_ms = 0;
  uint64_t next_try_ms = 0;
  std::string last_failure;

  void notice(MqttNotice::Kind kind, const std::string& text) {
    {
      std::lock_guard<std::mutex> lock(mu);
      notices.push_back({kind, text});
    }
    signal_fd(to_owner);
  }
  // Drops the oldest queued messages while more than the limit waits.
  // Called with mu held.
  void bound_queue() {
    bool dropped_now = false;
    while (queue_bytes + library_bytes.load() > MQTT_QUEUE_LIMIT && !queue.empty()) {
      queue_bytes -= queue.front().size();
      queue.pop_front();
      dropped.fetch_add(1);
      dropped_now = true;
    }
    if (dropped_now && !dropping_said) {
      dropping_said = true;
      notices.push_back({MqttNotice::dropping, "over 8 MB waiting for the broker: dropping the oldest messages"});
      signal_fd(to_owner);
    }
  }
  void wake_thread() {
    if (!wake_asked.exchange(true)) signal_fd(to_thread);
  }

  void run();
#ifdef TAPLINE_MQTT
  void connect_once(uint64_t now);
  void lose(const std::string& why);
  void close_connection();
  void pump();
  bool hand_over(Queued& q);
  bool all_sent();
  int read_all();
#endif
};

#ifdef TAPLINE_MQTT

namespace {

std::once_flag library_ready;

std::string library_words(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return errno_words(errno);
  std::string text = mosquitto_strerror(rc);
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// Why a connection could not be made.
std::string failure_words(int rc) {
  if (rc == MOSQ_ERR_TLS) return "TLS handshake failed (is the broker's certificate signed by the CA given, for this host name?)";
  return library_words(rc);
}

MqttClient::State* state_of(void* obj) { return static_cast<MqttClient::State*>(obj); }

void on_connect(mosquitto*, void* obj, int rc, int, const mosquitto_property*) {
  MqttClient::State* s = state_of(obj);
  if (rc != 0) {
    s->refused = true;
    s->refusal = std::string("the broker refused the connection: ") + mosquitto_reason_string(rc);
    return;
  }
  s->session_up = true;
  s->up = true;
  s->outage_began_ms = 0;
  s->last_failure.clear();
  for (const std::string& topic : s->settings.subscriptions)
    mosquitto_subscribe_v5(s->m, nullptr, topic.c_str(), s->settings.qos, 0, nullptr);
  uint64_t dropped = s->dropped.load();
  {
    std::lock_guard<std::mutex> lock(s->mu);
    s->retained_dirty.clear();
    for (const auto& [topic, payload] : s->retained) s->retained_dirty.push_back(topic);
    s->dropping_said = false;
  }
  s->notice(MqttNotice::connected, "connected" + (dropped ? ", " + std::to_string(dropped) + " messages dropped so far"
                                                          : std::string()));
}

void on_publish(mosquitto*, void* obj, int mid, int, const mosquitto_property*) {
  MqttClient::State* s = state_of(obj);
  auto it = s->in_library.find(mid);
  if (it == s->in_library.end()) return;
  s->library_bytes.fetch_sub(it->second.size());
  s->in_library.erase(it);
  s->published.fetch_add(1);
}

void on_message(mosquitto*, void* obj, const mosquitto_message* msg, const mosquitto_property* props) {
  MqttClient::State* s = state_of(obj);
  MqttMessage m;
  m.topic = msg->topic ? msg->topic : "";
  if (msg->payload && msg->payloadlen > 0) m.payload.assign(static_cast<const char*>(msg->payload), static_cast<size_t>(msg->payloadlen));
  bool skip = false;
  for (const mosquitto_property* p = props;; skip = true) {
    char* name = nullptr;
    char* value = nullptr;
    p = mosquitto_property_read_string_pair(p, MQTT_PROP_USER_PROPERTY, &name, &value, skip);
    if (!p) break;
    m.properties.emplace_back(name ? name : "", value ? value : "");
    std::free(name);
    std::free(value);
  }
  bool first;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    first = s->inbox.empty();
    s->inbox.push_back(std::move(m));
  }
  // The owner takes the whole inbox at once: woken for its first message.
  if (first) signal_fd(s->to_owner);
}

}  // namespace

bool mqtt_available() { return true; }

void MqttClient::State::close_connection() {
  if (m) mosquitto_destroy(m);
  m = nullptr;
  socket_up = false;
  session_up = false;
  refused = false;
  up = false;
}

// What the library held unconfirmed goes back to the front of the queue, in
// its order; the retained values are all published again anyway.
void MqttClient::State::lose(const std::string& why) {
  bool was_up = session_up;
  std::vector<Queued> back;
  for (auto& [mid, q] : in_library)
    if (!q.retain) back.push_back(std::move(q));
  in_library.clear();
  std::sort(back.begin(), back.end(), [](const Queued& a, const Queued& b) { return a.seq < b.seq; });
  {
    std::lock_guard<std::mutex> lock(mu);
    for (auto it = back.rbegin(); it != back.rend(); ++it) {
      queue_bytes += it->size();
      queue.push_front(std::move(*it));
    }
    library_bytes = 0;
    bound_queue();
  }
  close_connection();
  uint64_t now = steady_ms();
  if (outage_began_ms == 0) outage_began_ms = now;
  next_try_ms = now + (was_up ? 0 : now - outage_began_ms < FAST_FOR_MS ? RETRY_FAST_MS : RETRY_SLOW_MS);
  if (was_up) {
    notice(MqttNotice::lost, "connection lost: " + why + ", retrying");
    last_failure.clear();
  } else if (why != last_failure) {
    last_failure = why;
    notice(MqttNotice::failed, why + ", retrying");
  }
}

void MqttClient::State::connect_once(uint64_t now) {
  close_connection();
  std::call_once(library_ready, [] { mosquitto_lib_init(); });
  m = mosquitto_new(settings.client_id.c_str(), true, this);
  if (!m) {
    lose("cannot make a client: " + errno_words(errno));
    return;
  }
  mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_threaded_set(m, true);  // packets are written by this loop, not inside publish
  mosquitto_connect_v5_callback_set(m, on_connect);
  mosquitto_publish_v5_callback_set(m, on_publish);
  mosquitto_message_v5_callback_set(m, on_message);
  int rc = MOSQ_ERR_SUCCESS;
  if (settings.url.tls) {
    const std::string& ca = settings.ca_file;
    rc = mosquitto_tls_set(m, ca.empty() ? nullptr : ca.c_str(), ca.empty() ? "/etc/ssl/certs" : nullptr, nullptr,
                           nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      lose("TLS: " + library_words(rc) + (ca.empty() ? "" : " (" + ca + ")"));
      return;
    }
  }
  if (settings.has_credentials)
    mosquitto_username_pw_set(m, settings.credentials.username.c_str(),
                              settings.credentials.password.empty() ? nullptr : settings.credentials.password.c_str());
  if (!settings.will_topic.empty())
    mosquitto_will_set_v5(m, settings.will_topic.c_str(), static_cast<int>(settings.will_payload.size()),
                          settings.will_payload.data(), settings.qos, true, nullptr);
  connect_started_ms = now;
  // A wide receive window: at QoS 1 the broker sends a reader of many
  // lines no more unacknowledged messages than this (MQTT's default is 20,
  // too few to keep up with dozens of busy lines).
  mosquitto_property* props = nullptr;
  mosquitto_property_add_int16(&props, MQTT_PROP_RECEIVE_MAXIMUM, RECEIVE_MAXIMUM);
  rc = mosquitto_connect_bind_v5(m, settings.url.host.c_str(), settings.url.port, KEEPALIVE_S, nullptr, props);
  mosquitto_property_free_all(&props);
  if (rc != MOSQ_ERR_SUCCESS) {
    lose(failure_words(rc));
    return;
  }
  socket_up = true;
}

bool MqttClient::State::hand_over(Queued& q) {
  mosquitto_property* props = nullptr;
  for (const auto& [name, value] : q.properties)
    mosquitto_property_add_string_pair(&props, MQTT_PROP_USER_PROPERTY, name.c_str(), value.c_str());
  int mid = 0;
  int rc = mosquitto_publish_v5(m, &mid, q.topic.c_str(), static_cast<int>(q.payload.size()), q.payload.data(),
                                settings.qos, q.retain, props);
  mosquitto_property_free_all(&props);
  if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NOMEM) return false;
  if (rc != MOSQ_ERR_SUCCESS) {
    dropped.fetch_add(1);  // a message the broker could never take (too large, a bad topic)
    return true;
  }
  library_bytes.fetch_add(q.size());
  in_library.emplace(mid, std::move(q));
  return true;
}

void MqttClient::State::pump() {
  std::vector<Queued> retained_now;
  {
    std::lock_guard<std::mutex> lock(mu);
    for (const std::string& topic : retained_dirty) {
      Queued q;
      q.topic = topic;
      q.payload = retained[topic];
      q.retain = true;
      retained_now.push_back(std::move(q));
    }
    retained_dirty.clear();
  }
  for (Queued& q : retained_now) hand_over(q);
  while (library_bytes.load() < LIBRARY_WINDOW) {
    Queued q;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (queue.empty()) break;
      q = std::move(queue.front());
      queue.pop_front();
      queue_bytes -= q.size();
    }
    uint64_t seq = q.seq;
    if (!hand_over(q)) {
      std::lock_guard<std::mutex> lock(mu);
      q.seq = seq;
      queue_bytes += q.size();
      queue.push_front(std::move(q));
      break;
    }
  }
}

// The library reads one packet a call when it has nothing of its own
// waiting: read on while the socket holds more, so that a reader of many
// lines is not held to one message per wake-up.
int MqttClient::State::read_all() {
  int rc = MOSQ_ERR_SUCCESS;
  for (int k = 0; k < READS_PER_WAKE && rc == MOSQ_ERR_SUCCESS; ++k) {
    rc = mosquitto_loop_read(m, 64);
    int waiting = 0;
    if (rc != MOSQ_ERR_SUCCESS || ::ioctl(mosquitto_socket(m), FIONREAD, &waiting) != 0 || waiting <= 0) break;
  }
  return rc;
}

bool MqttClient::State::all_sent() {
  std::lock_guard<std::mutex> lock(mu);
  return queue.empty() && retained_dirty.empty() && in_library.empty() && !mosquitto_want_write(m);
}

void MqttClient::State::run() {
  while (!stop.load()) {
    uint64_t now = steady_ms();
    uint64_t finish_by = finish_by_ms.load();
    if (finish_by && (!session_up || now >= finish_by || all_sent())) break;
    if (!socket_up) {
      if (finish_by) break;
      if (now < next_try_ms) {
        pollfd p{to_thread, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(next_try_ms - now));
        if (p.revents & POLLIN) {
          drain_fd(to_thread);
          wake_asked = false;
        }
        continue;
      }
      connect_once(now);
      continue;
    }
    if (session_up) pump();
    int timeout = 1000;
    if (finish_by) timeout = 20;
    if (!session_up) timeout = 100;
    pollfd p[2] = {{mosquitto_socket(m), static_cast<short>(POLLIN | (mosquitto_want_write(m) ? POLLOUT : 0)), 0},
                   {to_thread, POLLIN, 0}};
    ::poll(p, 2, timeout);
    // Drained before the flag is cleared: a wake asked for after the clear
    // writes the descriptor again, and one asked for before it finds its
    // message by the next pump.
    if (p[1].revents & POLLIN) {
      drain_fd(to_thread);
      wake_asked = false;
    }
    int rc = MOSQ_ERR_SUCCESS;
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) rc = read_all();
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(m)) rc = mosquitto_loop_write(m, 64);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(m);
    if (refused) {
      lose(refusal);
    } else if (rc == MOSQ_ERR_TLS && !session_up) {
      lose(failure_words(rc));
    } else if (rc != MOSQ_ERR_SUCCESS) {
      lose(session_up ? library_words(rc) : "the broker closed the connection (" + library_words(rc) + ")");
    } else if (!session_up && steady_ms() - connect_started_ms > CONNACK_WAIT_MS) {
      lose("no answer from the broker");
    }
  }
  if (m && session_up) {
    mosquitto_disconnect_v5(m, 0, nullptr);
    mosquitto_loop_write(m, 1);
  }
  close_connection();
  std::lock_guard<std::mutex> lock(done_mu);
  done = true;
  done_cv.notify_all();
}

#else  // built without libmosquitto

bool mqtt_available() { return false; }

void MqttClient::State::run() {
  notice(MqttNotice::failed, "this tapline was built without MQTT (without libmosquitto)");
  std::lock_guard<std::mutex> lock(done_mu);
  done = true;
  done_cv.notify_all();
}

#endif

MqttClient::MqttClient(const MqttSettings& settings) : s_(std::make_unique<State>()) {
  s_->settings = settings;
  s_->where = settings.url.host + ":" + std::to_string(settings.url.port);
  s_->to_thread = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  s_->to_owner = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

MqttClient::~MqttClient() {
  if (!s_) return;
  if (s_->thread.joinable()) {
    s_->stop = true;
    signal_fd(s_->to_thread);
    std::unique_lock<std::mutex> lock(s_->done_mu);
    bool done = s_->done_cv.wait_for(lock, std::chrono::milliseconds(1500), [&] { return s_->done; });
    lock.unlock();
    if (!done) {
      // Still inside a connection attempt the system has not answered: the
      // thread keeps its state; the process is ending anyway.
      s_->thread.detach();
      (void)s_.release();
      return;
    }
    s_->thread.join();
  }
  ::close(s_->to_thread);
  ::close(s_->to_owner);
}

void MqttClient::start() {
  if (s_->thread.joinable()) return;
  State* s = s_.get();
  s->thread = std::thread([s] { s->run(); });
}

void MqttClient::publish(const std::string& topic, std::string payload, MqttProperties properties) {
  Queued q;
  q.topic = topic;
  q.payload = std::move(payload);
  q.properties = std::move(properties);
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    q.seq = s_->next_seq++;
    s_->queue_bytes += q.size();
    s_->queue.push_back(std::move(q));
    s_->bound_queue();
  }
  if (s_->up.load()) s_->wake_thread();
}

void MqttClient::retain(const std::string& topic, const std::string& payload) {
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    auto it = s_->retained.find(topic);
    if (it != s_->retained.end() && it->second == payload) return;
    s_->retained[topic] = payload;
    if (std::find(s_->retained_dirty.begin(), s_->retained_dirty.end(), topic) == s_->retained_dirty.end())
      s_->retained_dirty.push_back(topic);
  }
  if (s_->up.load()) s_->wake_thread();
}

void MqttClient::finish(uint64_t timeout_ms) {
  if (!s_ || !s_->thread.joinable()) return;
  s_->finish_by_ms = steady_ms() + timeout_ms;
  signal_fd(s_->to_thread);
  std::unique_lock<std::mutex> lock(s_->done_mu);
  s_->done_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms + 500), [&] { return s_->done; });
}

int MqttClient::wake_fd() const { return s_->to_owner; }

void MqttClient::take(std::vector<MqttMessage>& messages, std::vector<MqttNotice>& notices) {
  drain_fd(s_->to_owner);
  std::lock_guard<std::mutex> lock(s_->mu);
  messages.swap(s_->inbox);
  s_->inbox.clear();
  notices.swap(s_->notices);
  s_->notices.clear();
}

bool MqttClient::connected() const { return s_->up.load(); }
uint64_t MqttClient::dropped() const { return s_->dropped.load(); }
uint64_t MqttClient::published() const { return s_->published.load(); }
size_t MqttClient::queued_bytes() const {
  std::lock_guard<std::mutex> lock(s_->mu);
  return s_->queue_bytes + s_->library_bytes.load();
}

}  // namespace hosted
