// A real Mosquitto broker for one test: its own configuration in the test's
// scratch directory, on a free loopback port, optionally over TLS with a CA
// the test makes with openssl, optionally with a password file; and the
// Mosquitto command-line clients to subscribe and publish.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct BrokerOptions {
  bool tls = false;
  std::string user;       // with password: a password file, no anonymous clients
  std::string password;
  int port = 0;  // 0: a free one
  bool unlimited_queue = false;  // max_queued_messages 0 (nothing dropped for a slow subscriber)
};

class MqttBroker {
 public:
  // Writes the configuration (and for TLS the CA and the broker's key and
  // certificate, for localhost and 127.0.0.1) in dir and starts the broker.
  MqttBroker(const std::string& dir, const BrokerOptions& options = {});
  ~MqttBroker();
  MqttBroker(const MqttBroker&) = delete;
  MqttBroker& operator=(const MqttBroker&) = delete;

  // Starts it (again) on the same port; false when it does not listen within 5 s.
  bool start();
  void kill_now();  // SIGKILL, as a crash
  void stop();      // SIGTERM, waited for
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  int port() const { return port_; }
  // mqtt://127.0.0.1:PORT, or mqtts://localhost:PORT over TLS.
  std::string url() const;
  std::string ca_file() const { return dir_ + "/ca.crt"; }
  // What it logged: connections and subscriptions.
  std::string log() const;
  const BrokerOptions& options() const { return options_; }
  // The mosquitto_pub / mosquitto_sub arguments that reach it (host, port,
  // MQTT 5, and the CA and credentials when it has them).
  std::vector<std::string> client_args() const;

 private:
  std::string dir_;
  BrokerOptions options_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Whether this build has MQTT and this machine Mosquitto; why not in why.
bool mqtt_tests_can_run(std::string& why);
#define SKIP_WITHOUT_MQTT()                          \
  do {                                               \
    std::string why_not;                             \
    if (!testing_support::mqtt_tests_can_run(why_not)) \
      GTEST_SKIP() << why_not;                       \
  } while (0)

// A free TCP port on 127.0.0.1 (nothing listens there when it returns).
int free_loopback_port();

struct MqttReceived {
  std::string topic;
  std::string payload;
  std::map<std::string, std::string> properties;  // user properties
};

// mosquitto_sub on topic (a filter) until destroyed; what it printed so far.
class MqttSubscriber {
 public:
  MqttSubscriber(const MqttBroker& broker, const std::string& dir, const std::string& topic);
  ~MqttSubscriber();
  MqttSubscriber(const MqttSubscriber&) = delete;
  MqttSubscriber& operator=(const MqttSubscriber&) = delete;
  // Waits until it hears a probe of its own (so it is subscribed).
  bool wait_ready(double seconds);
  // Every complete message so far, in order (its probes left out).
  std::vector<MqttReceived> messages() const;
  void stop();

 private:
  const MqttBroker& broker_;
  std::string out_;
  std::string probe_;
  pid_t pid_ = -1;
};

// mosquitto_pub: publishes payload on topic once; false when it failed.
// extra: further mosquitto_pub arguments (-r, -D publish user-property n 3, ...).
bool mqtt_publish(const MqttBroker& broker, const std::string& topic, const std::string& payload,
                  const std::vector<std::string>& extra = {});
// The retained message of topic ("" when none came within 2 s).
std::string mqtt_retained(const MqttBroker& broker, const std::string& topic);

// The payloads of the messages on topic, joined in order.
std::string joined_payloads(const std::vector<MqttReceived>& messages, const std::string& topic);

}  // namespace testing_support
