// The real monitor, run unattended, publishing its ports on a real Mosquitto
// broker that each test starts on a free loopback port with its own
// configuration: the bytes a device sends arrive on rx exactly, tx reaches
// the device, the retained state and status tell what the monitor does, a
// broker that goes and comes back costs the captures nothing, and every
// fault of the options or the connection is said while monitoring goes on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/capture_run.h"
#include "tests/support/capture_sets_on_disk.h"
#include "tests/support/headless_run.h"
#include "tests/support/line_peer.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

uint64_t unix_micros() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// "1799040900.780483" -> microseconds.
uint64_t stamp_micros(const std::string& t) {
  size_t dot = t.find('.');
  if (dot == std::string::npos || t.size() != dot + 7) return 0;
  return std::stoull(t.substr(0, dot)) * 1000000u + std::stoull(t.substr(dot + 1));
}

// A copy of the monitor in a scratch directory with count ports at 115200,
// its lines the pseudo-terminals it publishes there as COM1...
struct Station {
  explicit Station(int count) : count(count) {
    fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
    write_capture_config(dir.path(), count, 115200, "NNNN");
  }
  std::unique_ptr<HeadlessRun> start(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--headless"};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<HeadlessRun>(dir.file("tapline"), dir.path(), all);
  }
  bool published() const {
    for (int i = 1; i <= count; ++i)
      if (!fs::exists(dir.file("COM" + std::to_string(i)))) return false;
    return true;
  }
  // Everything port i captured over every set so far.
  std::string captured(int i) const {
    std::string all;
    for (const CaptureSetFiles& set : read_capture_sets(dir.path())) all.append(set.port[i].begin(), set.port[i].end());
    return all;
  }
  ScratchDir dir;
  int count;
};

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Sends bytes random bytes from peer at bytes_per_second and waits until sent.
void send_random(LinePeer& peer, uint32_t seed, size_t bytes, double bytes_per_second) {
  size_t before = peer.sent().size();
  peer.start_random(seed, bytes_per_second, true);
  ASSERT_TRUE(wait_for(bytes / bytes_per_second * 10 + 5, [&] {
    peer.step();
    return peer.sent().size() >= before + bytes;
  }));
  peer.stop_sending();
}

TEST(MqttOutput, RxCarriesTheBytesExactlyTxReachesTheDeviceAndTheStateIsRetained) {
  SKIP_WITHOUT_MQTT();
  ScratchDir place;
  MqttBroker broker(place.path());
  MqttSubscriber sub(broker, place.path(), "lab/a/#");
  ASSERT_TRUE(sub.wait_ready(5));
  Station st(2);
  uint64_t began = unix_micros();
  auto run = st.start({"--mqtt", broker.url(), "--mqtt-topic", "lab/a", "--mqtt-tx"});
  ASSERT_TRUE(wait_for(10, [&] { return st.published() && run->errors().find("connected") != std::string::npos; }))
      << run->errors();
  LinePeer peer(st.dir.file("COM1"));
  send_random(peer, 11, 6000, 6000);
  std::string sent(peer.sent().begin(), peer.sent().end());
  ASSERT_TRUE(wait_for(10, [&] { return joined_payloads(sub.messages(), "lab/a/COM1/rx").size() >= sent.size(); }));
  std::vector<MqttReceived> got = sub.messages();
  EXPECT_EQ(joined_payloads(got, "lab/a/COM1/rx"), sent);
  // One message per read, not per byte: counted from 1 without a gap, the
  // times in the run and never going back.
  uint64_t n = 0, last_t = 0;
  for (const MqttReceived& m : got) {
    if (m.topic != "lab/a/COM1/rx") continue;
    EXPECT_EQ(m.properties.at("n"), std::to_string(++n));
    uint64_t t = stamp_micros(m.properties.at("t"));
    EXPECT_GE(t, began);
    EXPECT_LE(t, unix_micros());
    EXPECT_GE(t, last_t);
    last_t = t;
  }
  EXPECT_GT(n, 1u);
  EXPECT_LT(n, sent.size() / 4) << "bytes of one read go in one message";

  // What is published on tx is sent on the line.
  ASSERT_TRUE(mqtt_publish(broker, "lab/a/COM1/tx", "typed-on-the-broker"));
  std::string at_peer;
  ASSERT_TRUE(wait_for(5, [&] {
    at_peer += peer.take_received();
    return at_peer.find("typed-on-the-broker") != std::string::npos;
  })) << at_peer;

  // The retained state and status, for a reader that comes late.
  std::string state = mqtt_retained(broker, "lab/a/COM1/state");
  EXPECT_NE(state.find("\"port\":\"COM1\""), std::string::npos) << state;
  EXPECT_NE(state.find("\"state\":\"up\""), std::string::npos) << state;
  EXPECT_NE(state.find("\"rate\":115200,\"format\":\"8N1\""), std::string::npos) << state;
  EXPECT_NE(state.find("\"wiring\":\"pty:COM1\""), std::string::npos) << state;
  EXPECT_NE(mqtt_retained(broker, "lab/a/COM2/state").find("\"state\":\"waiting\""), std::string::npos);
  EXPECT_EQ(mqtt_retained(broker, "lab/a/status"), "online");
  // The events: the line's change and its bytes, as the events socket has them.
  std::string events;
  for (const MqttReceived& m : sub.messages())
    if (m.topic == "lab/a/events") events += m.payload + "\n";
  EXPECT_NE(events.find(R"({"port":"COM1","time":)"), std::string::npos) << events;
  EXPECT_NE(events.find(R"("state":"up","text":"pty:COM1"})"), std::string::npos) << events;
  EXPECT_NE(events.find(R"("bytes":")"), std::string::npos) << events;

  // A clean end: a last state for every port, then offline.
  run->signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(run->wait_exit(10, status));
  EXPECT_EQ(mqtt_retained(broker, "lab/a/status"), "offline");
  EXPECT_NE(mqtt_retained(broker, "lab/a/COM1/state").find("\"state\":\"stopped\""), std::string::npos);
  EXPECT_NE(mqtt_retained(broker, "lab/a/COM2/state").find("\"state\":\"stopped\""), std::string::npos);
  EXPECT_EQ(st.captured(0), sent);
  EXPECT_NE(broker.log().find("lab/a/COM1/tx"), std::string::npos) << "subscribed with --mqtt-tx";
}

// Without --mqtt-tx nothing is subscribed: no client of the broker can type
// on the lines. A monitor that dies shows as offline by its will.
TEST(MqttOutput, TxIsOffByDefaultAndADeadMonitorIsOfflineByItsWill) {
  SKIP_WITHOUT_MQTT();
  ScratchDir place;
  MqttBroker broker(place.path());
  Station st(1);
  auto run = st.start({"--mqtt", broker.url(), "--mqtt-topic", "lab/b"});
  ASSERT_TRUE(wait_for(10, [&] { return mqtt_retained(broker, "lab/b/status") == "online"; })) << run->errors();
  // It subscribes before it publishes its status: by now the broker has
  // logged any subscription it made.
  EXPECT_EQ(broker.log().find("/tx"), std::string::npos) << broker.log();
  EXPECT_NE(broker.log().find("tapline-"), std::string::npos) << broker.log();
  run->signal(SIGKILL);
  int status = 0;
  ASSERT_TRUE(run->wait_exit(10, status));
  // The broker sends the will once it sees the connection gone.
  ASSERT_TRUE(wait_for(10, [&] { return mqtt_retained(broker, "lab/b/status") == "offline"; }));
}

TEST(MqttOutput, ABrokerThatGoesAndComesBackCostsTheCapturesNothing) {
  SKIP_WITHOUT_MQTT();
  ScratchDir place;
  MqttBroker broker(place.path());
  Station st(1);
  auto run = st.start({"--mqtt", broker.url(), "--mqtt-topic", "lab/c"});
  ASSERT_TRUE(wait_for(10, [&] { return st.published() && count_of(run->errors(), ": connected") == 1; }))
      << run->errors();
  LinePeer peer(st.dir.file("COM1"));
  broker.kill_now();
  ASSERT_TRUE(wait_for(10, [&] { return run->errors().find("connection lost") != std::string::npos; }))
      << run->errors();
  // While the broker is away: the line is captured as ever.
  send_random(peer, 5, 3000, 6000);
  ASSERT_TRUE(wait_for(10, [&] { return st.captured(0).size() >= 3000; }));
  ASSERT_TRUE(broker.start());
  MqttSubscriber sub(broker, place.path(), "lab/c/#");
  ASSERT_TRUE(sub.wait_ready(5));
  bool ready_first = count_of(run->errors(), ": connected") == 1;
  double back = monotonic_seconds();
  ASSERT_TRUE(wait_for(30, [&] { return count_of(run->errors(), ": connected") == 2; })) << run->errors();
  double resumed = monotonic_seconds() - back;
  RecordProperty("seconds_to_resume", std::to_string(resumed));
  EXPECT_LT(resumed, 30.0) << "nominally within 3 s";
  // Republished: the retained state on a broker that had lost it.
  ASSERT_TRUE(wait_for(5, [&] { return mqtt_retained(broker, "lab/c/COM1/state").find("\"state\":\"up\"") != std::string::npos; }));
  send_random(peer, 6, 1000, 6000);
  std::string sent(peer.sent().begin(), peer.sent().end());
  ASSERT_TRUE(wait_for(10, [&] {
    std::string rx = joined_payloads(sub.messages(), "lab/c/COM1/rx");
    return rx.size() >= 1000 && rx.compare(rx.size() - 1000, 1000, sent, sent.size() - 1000, 1000) == 0;
  }));
  std::string rx = joined_payloads(sub.messages(), "lab/c/COM1/rx");
  // What waited while the broker was away went out on its return (when the
  // subscriber was there before the monitor came back).
  if (ready_first) {
    EXPECT_EQ(rx, sent.substr(sent.size() - rx.size()));
  }
  EXPECT_GE(rx.size(), 1000u);
  run->signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(run->wait_exit(10, status));
  EXPECT_EQ(st.captured(0), sent);
}

TEST(MqttOutput, OverTlsWithTheTestsOwnCaAndCredentialsFromAFileOfItsOwnersAlone) {
  SKIP_WITHOUT_MQTT();
  ScratchDir place;
  BrokerOptions options;
  options.tls = true;
  options.user = "lab";
  options.password = "s3cret";
  MqttBroker broker(place.path(), options);
  MqttSubscriber sub(broker, place.path(), "lab/tls/#");
  ASSERT_TRUE(sub.wait_ready(5));
  Station st(1);
  std::string auth = st.dir.file("broker.auth");
  write_bytes(auth, {'l', 'a', 'b', '\n', 's', '3', 'c', 'r', 'e', 't', '\n'});
  ASSERT_EQ(::chmod(auth.c_str(), 0600), 0);
  auto run = st.start({"--mqtt", broker.url(), "--mqtt-ca", broker.ca_file(), "--mqtt-auth", auth, "--mqtt-topic",
                       "lab/tls"});
  ASSERT_TRUE(wait_for(10, [&] { return st.published() && run->errors().find("connected") != std::string::npos; }))
      << run->errors();
  LinePeer peer(st.dir.file("COM1"));
  send_random(peer, 3, 2000, 6000);
  std::string sent(peer.sent().begin(), peer.sent().end());
  ASSERT_TRUE(wait_for(10, [&] { return joined_payloads(sub.messages(), "lab/tls/COM1/rx") == sent; }))
      << joined_payloads(sub.messages(), "lab/tls/COM1/rx").size();
  EXPECT_EQ(run->errors().find("s3cret"), std::string::npos);

  // Without the test's CA the broker's certificate is not trusted: said,
  // and nothing is sent to that broker.
  Station other(1);
  write_bytes(other.dir.file("broker.auth"), {'l', 'a', 'b', '\n', 's', '3', 'c', 'r', 'e', 't', '\n'});
  ASSERT_EQ(::chmod(other.dir.file("broker.auth").c_str(), 0600), 0);
  auto untrusting = other.start({"--mqtt", broker.url(), "--mqtt-auth", "broker.auth", "--mqtt-topic", "lab/untrusted"});
  ASSERT_TRUE(wait_for(10, [&] { return untrusting->errors().find("retrying") != std::string::npos; }))
      << untrusting->errors();
  EXPECT_NE(untrusting->errors().find("TLS handshake failed"), std::string::npos) << untrusting->errors();
  EXPECT_EQ(untrusting->errors().find("connected"), std::string::npos) << untrusting->errors();
}

// Each fault is said in the log, and the monitor keeps capturing its line.
TEST(MqttOutput, FaultsAreSaidAndMonitoringGoesOn) {
  SKIP_WITHOUT_MQTT();
  ScratchDir place;
  BrokerOptions options;
  options.user = "lab";
  options.password = "right";
  MqttBroker broker(place.path(), options);
  std::string port = std::to_string(broker.port());
  std::string nobody = "mqtt://127.0.0.1:" + std::to_string(free_loopback_port());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* auth;  // the credentials file's text, null for none
    mode_t mode;
    std::string said;
  } cases[] = {
      {"not a URL", {"--mqtt", "http://127.0.0.1"}, nullptr, 0, "is not a broker URL"},
      {"a bad port", {"--mqtt", "mqtt://127.0.0.1:99999"}, nullptr, 0, "bad port"},
      {"credentials in the URL", {"--mqtt", "mqtt://lab:right@127.0.0.1:" + port}, nullptr, 0,
       "credentials do not go in the URL"},
      {"a wildcard topic", {"--mqtt", broker.url(), "--mqtt-topic", "lab/#"}, nullptr, 0, "holds a wildcard"},
      {"a CA for a plain URL", {"--mqtt", broker.url(), "--mqtt-ca", "ca.crt"}, nullptr, 0, "for mqtts:// only"},
      {"no credentials file", {"--mqtt", broker.url(), "--mqtt-auth", "absent.auth"}, nullptr, 0,
       "absent.auth: no such file or directory"},
      {"a group-readable credentials file", {"--mqtt", broker.url(), "--mqtt-auth", "broker.auth"}, "lab\nright\n", 0640,
       "broker.auth: readable or writable by its group or others"},
      {"a refused connection", {"--mqtt", nobody}, nullptr, 0, "connection refused, retrying"},
      {"wrong credentials", {"--mqtt", broker.url(), "--mqtt-auth", "broker.auth"}, "lab\nwrong\n", 0600,
       "the broker refused the connection: "},
      {"no credentials", {"--mqtt", broker.url()}, nullptr, 0, "the broker refused the connection: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st(1);
    if (c.auth) {
      std::string text = c.auth;
      write_bytes(st.dir.file("broker.auth"), std::vector<uint8_t>(text.begin(), text.end()));
      ASSERT_EQ(::chmod(st.dir.file("broker.auth").c_str(), c.mode), 0);
    }
    auto run = st.start(c.args);
    ASSERT_TRUE(wait_for(10, [&] { return st.published() && run->errors().find(c.said) != std::string::npos; }))
        << run->errors();
    LinePeer peer(st.dir.file("COM1"));
    peer.send_now("still-monitoring");
    ASSERT_TRUE(wait_for(10, [&] {
      peer.step();
      return st.captured(0) == "still-monitoring";
    })) << run->errors();
    EXPECT_TRUE(run->running());
    // Said once, not at every retry.
    EXPECT_EQ(count_of(run->errors(), c.said), 1u) << run->errors();
    run->signal(SIGTERM);
    int status = 0;
    ASSERT_TRUE(run->wait_exit(10, status));
  }
}

}  // namespace
