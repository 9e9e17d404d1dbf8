// One connection to an MQTT 5 broker, kept in the background: a thread of
// its own connects, keeps retrying while the broker is away (every second
// for the first minute of an outage, then every 5 s), and publishes what the
// monitor queued. The monitor never waits for it: publishing only queues,
// at most QUEUE_LIMIT bytes, past which the oldest queued messages are
// dropped and counted. Retained topics keep only their latest value, which
// is published again at every connection. Messages on the subscribed topics
// and notices about the connection wait for the owner, who is woken through
// wake_fd().
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "service/mqtt_url.h"

namespace hosted {

// Whether this build has an MQTT client at all.
bool mqtt_available();

constexpr size_t MQTT_QUEUE_LIMIT = 8u << 20;

struct MqttSettings {
  MqttUrl url;
  std::string ca_file;             // for mqtts://; empty: the system's CAs
  bool has_credentials = false;
  MqttCredentials credentials;
  std::string client_id;
  int qos = 0;                     // 0 or 1
  std::string will_topic;          // retained will; empty for none
  std::string will_payload;
  std::vector<std::string> subscriptions;
};

using MqttProperties = std::vector<std::pair<std::string, std::string>>;

struct MqttMessage {
  std::string topic;
  std::string payload;
  MqttProperties properties;  // user properties
};

// What the connection did, for the log and the status row.
struct MqttNotice {
  enum Kind { connected, lost, failed, dropping } kind;
  std::string text;
};

class MqttClient {
 public:
  explicit MqttClient(const MqttSettings& settings);
  ~MqttClient();  // stops at once, without waiting for the broker
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  void start();
  // Queues a message (not retained) and returns at once.
  void publish(const std::string& topic, std::string payload, MqttProperties properties = {});
  // Sets a retained topic's value: published as soon as the broker is
  // there, and again after every reconnection.
  void retain(const std::string& topic, const std::string& payload);
  // Publishes what is queued and disconnects cleanly, waiting at most
  // timeout_ms for it; then stops.
  void finish(uint64_t timeout_ms);

  // Readable while messages or notices wait for take().
  int wake_fd() const;
  void take(std::vector<MqttMessage>& messages, std::vector<MqttNotice>& notices);

  bool connected() const;
  uint64_t dropped() const;       // messages dropped unsent so far
  uint64_t published() const;     // messages the library confirmed sent
  size_t queued_bytes() const;    // waiting, including those handed to the library

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace hosted
