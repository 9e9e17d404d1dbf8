// A remote line: a second monitor wired to the first one's port through a
// real broker hears it at the remote line's rate, captures it, and what it
// sends reaches the first monitor's device.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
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
#include "tests/support/socket_client.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::string captured(const std::string& dir, int port) {
  std::string all;
  for (const CaptureSetFiles& set : read_capture_sets(dir)) all.append(set.port[port].begin(), set.port[port].end());
  return all;
}

std::string merged(const std::string& dir) {
  std::string all;
  for (const CaptureSetFiles& set : read_capture_sets(dir)) all.append(set.merged.begin(), set.merged.end());
  return all;
}

TEST(RemoteLine, ASecondMonitorHearsTheFirstOnesLineCapturesItAndSendsOnIt) {
  SKIP_WITHOUT_MQTT();
  ScratchDir place;
  MqttBroker broker(place.path());
  // The first monitor: its COM1 a pseudo-terminal a device holds, at 9600.
  ScratchDir first;
  fs::copy_file(TAPLINE_EXE, fs::path(first.path()) / "tapline");
  write_capture_config(first.path(), 1, 9600, "N");
  HeadlessRun a(first.file("tapline"), first.path(),
                {"--headless", "--mqtt", broker.url(), "--mqtt-topic", "lab/one", "--mqtt-tx"});
  ASSERT_TRUE(wait_for(10, [&] { return fs::exists(first.file("COM1")); })) << a.errors();
  LinePeer device(first.file("COM1"));
  ASSERT_TRUE(wait_for(10, [&] {
    return mqtt_retained(broker, "lab/one/COM1/state").find("\"state\":\"up\"") != std::string::npos;
  })) << a.errors();

  // The second: its COM1 the first one's line, its COM2 a local one.
  ScratchDir second;
  fs::copy_file(TAPLINE_EXE, fs::path(second.path()) / "tapline");
  write_capture_config(second.path(), 2, 1200, "NN");
  std::string remote = broker.url() + "/lab/one/COM1";
  HeadlessRun b(second.file("tapline"), second.path(), {"--headless", "--socket", "socks", remote, "pty:COM2"});
  ASSERT_TRUE(wait_for(10, [&] { return b.errors().find("COM1 " + remote + ": up") != std::string::npos; }))
      << b.errors();

  std::string text;
  for (int k = 0; k < 40; ++k) text += "line " + std::to_string(k) + " from the first cabinet\r\n";
  double sent_at = monotonic_seconds();
  device.send_now(text);
  ASSERT_TRUE(wait_for(20, [&] {
    device.step();
    return captured(second.path(), 0).size() >= text.size();
  })) << b.errors();
  double took = monotonic_seconds() - sent_at;
  EXPECT_EQ(captured(second.path(), 0), text);
  EXPECT_EQ(captured(first.path(), 0), text);
  // Paced at the remote line's 9600 (about 1 ms a byte), not this port's
  // own 1200 (8 ms a byte), which would take over 10 s.
  EXPECT_LT(took, text.size() * 8.3e-3) << took;
  RecordProperty("seconds_for_text", std::to_string(took));

  // What the second monitor's port sends (here what a client of its port
  // socket gives it) arrives at the first one's device.
  int client = connect_to(second.file("socks/COM1"));
  ASSERT_GE(client, 0);
  ASSERT_EQ(::write(client, "answer", 6), 6);
  std::string at_device;
  ASSERT_TRUE(wait_for(5, [&] {
    at_device += device.take_received();
    return at_device.find("answer") != std::string::npos;
  })) << at_device;
  EXPECT_EQ(at_device, "answer");
  ::close(client);

  // The merged capture of the second monitor holds the remote line too.
  b.signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(b.wait_exit(10, status));
  EXPECT_NE(merged(second.path()).find(text), std::string::npos);
  a.signal(SIGTERM);
  ASSERT_TRUE(a.wait_exit(10, status));
}

// A remote line as another monitor would publish it, written by hand: the
// state's rate, format and modem lines rule the port, repeats are dropped
// by their count and a gap is counted.
TEST(RemoteLine, TheStateRulesThePortAndRepeatsAreDroppedByTheirCount) {
  SKIP_WITHOUT_MQTT();
  ScratchDir place;
  MqttBroker broker(place.path());
  std::string state = R"({"port":"COM3","time":1.0,"wiring":"/dev/ttyUSB3","reason":"","rate":57600,)"
                      R"("format":"7E1","dtr":true,"rts":true,"cts":true,"dsr":false,"ri":false,"cd":true,)"
                      R"("state":"up","text":"/dev/ttyUSB3"})";
  ASSERT_TRUE(mqtt_publish(broker, "lab/hand/COM3/state", state, {"-r"}));
  ScratchDir st;
  fs::copy_file(TAPLINE_EXE, fs::path(st.path()) / "tapline");
  write_capture_config(st.path(), 1, 1200, "N");
  MqttSubscriber sub(broker, place.path(), "lab/mine/#");
  ASSERT_TRUE(sub.wait_ready(5));
  std::string remote = broker.url() + "/lab/hand/COM3";
  HeadlessRun run(st.file("tapline"), st.path(), {"--headless", "--mqtt", broker.url(), "--mqtt-topic", "lab/mine", remote});
  ASSERT_TRUE(wait_for(10, [&] { return run.errors().find("COM1 " + remote + ": up") != std::string::npos; }))
      << run.errors();
  // This monitor's own report of the port: the remote line's rate, format
  // and the modem lines its device drives.
  ASSERT_TRUE(wait_for(10, [&] {
    std::string mine = mqtt_retained(broker, "lab/mine/COM1/state");
    return mine.find(R"("rate":57600,"format":"7E1")") != std::string::npos &&
           mine.find(R"("cts":true,"dsr":false,"ri":false,"cd":true)") != std::string::npos;
  })) << mqtt_retained(broker, "lab/mine/COM1/state");
  struct Piece {
    const char* n;
    const char* bytes;
  } pieces[] = {{"1", "one,"}, {"2", "two,"}, {"2", "two,"}, {"4", "four."}};
  for (const Piece& p : pieces)
    ASSERT_TRUE(mqtt_publish(broker, "lab/hand/COM3/rx", p.bytes,
                             {"-V", "mqttv5", "-D", "publish", "user-property", "n", p.n, "-D", "publish",
                              "user-property", "t", std::string("1799000000.00000") + p.n}));
  ASSERT_TRUE(wait_for(10, [&] { return joined_payloads(sub.messages(), "lab/mine/COM1/rx").size() >= 13; }));
  EXPECT_EQ(joined_payloads(sub.messages(), "lab/mine/COM1/rx"), "one,two,four.");
  // The remote time travels on beside this monitor's own.
  std::vector<std::string> remote_times;
  for (const MqttReceived& m : sub.messages())
    if (m.topic == "lab/mine/COM1/rx" && m.properties.count("rt")) remote_times.push_back(m.properties.at("rt"));
  // (Messages handed over in one round here share one local time and go
  // out as one, with the first one's remote time.)
  ASSERT_FALSE(remote_times.empty());
  for (const std::string& t : remote_times)
    EXPECT_TRUE(t == "1799000000.000001" || t == "1799000000.000002" || t == "1799000000.000004") << t;
  EXPECT_TRUE(std::is_sorted(remote_times.begin(), remote_times.end()));
  EXPECT_EQ(remote_times.front(), "1799000000.000001");
  // The remote monitor started again: offline, online, and counting from 1.
  ASSERT_TRUE(mqtt_publish(broker, "lab/hand/status", "offline", {"-r"}));
  ASSERT_TRUE(mqtt_publish(broker, "lab/hand/status", "online", {"-r"}));
  ASSERT_TRUE(mqtt_publish(broker, "lab/hand/COM3/rx", "again.", {"-V", "mqttv5", "-D", "publish", "user-property", "n", "1"}));
  ASSERT_TRUE(wait_for(10, [&] { return joined_payloads(sub.messages(), "lab/mine/COM1/rx").size() >= 19; }));
  EXPECT_EQ(joined_payloads(sub.messages(), "lab/mine/COM1/rx"), "one,two,four.again.");
  run.signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(run.wait_exit(10, status));
  EXPECT_EQ(captured(st.path(), 0), "one,two,four.again.");
  EXPECT_NE(run.errors().find("1 messages of the remote line missed"), std::string::npos) << run.errors();
}

}  // namespace
