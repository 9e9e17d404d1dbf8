// The live stream of the monitor on the virtual clock, its lines scripted:
// a break, a framing and a parity error each become an event packet of the
// RTAC link type before the byte that came with it, read back by tshark.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lines/line_backend.h"
#include "monitor/serial/port_control.h"
#include "platform/live_stream.h"
#include "service/live_stream.h"
#include "tests/monitor/monitor_fixture.h"
#include "tests/support/serial_rig.h"
#include "tests/support/tshark_reader.h"

namespace monitor_tests {
namespace {

using testing_support::scripted_line;

class LiveEvents : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    testing_support::serial_rig_builtin();
    std::memset(saved_vector, 0, sizeof saved_vector);
    start();
  }
  void TearDown() override { hosted::live_stream_close(); }
  // Takes what the port has, as the loop does, and lets the stream see
  // the time go by.
  void take() {
    for (int step = 0; step < 50; ++step) {  // 50 ms: the bytes at 1200, then a silence
      testing_support::run_for(1000);
      for (int i = 0; i < 4; ++i) monitor_visit(0);
      live_stream_tick();
    }
  }

  // The same line events on port 0, into path with link.
  void send_events(const std::string& path, hosted::PcapLink link) {
    std::string error;
    ASSERT_TRUE(hosted::live_stream_open({path, link, 0}, error)) << error;
    scripted_line(0).push_rx("ok");
    take();
    scripted_line(0).push_condition(hosted::LINE_BREAK);  // arrives as a zero byte
    take();
    scripted_line(0).push_condition(hosted::LINE_FRAMING);
    scripted_line(0).push_rx("F");
    take();
    scripted_line(0).push_condition(hosted::LINE_PARITY);
    scripted_line(0).push_rx("P");
    scripted_line(0).push_rx("q");
    take();
    hosted::live_stream_close();
  }
};

TEST_F(LiveEvents, ABreakAFramingAndAParityErrorAreEventPacketsBeforeTheirBytes) {
  std::string path = scratch_.file("live.pcapng");
  send_events(path, hosted::PcapLink::rtac);
  testing_support::TsharkResult t =
      testing_support::tshark_fields(path, {"frame.interface_name", "rtacser.eventtype", "data"});
  ASSERT_EQ(t.status, 0) << t.errors;
  std::vector<std::string> seen;
  for (const auto& r : t.rows) seen.push_back(r[0] + " " + r[1] + " " + r[2]);
  std::vector<std::string> want = {"COM1 0x02 6f6b", "COM1 0x09 ",   "COM1 0x02 00", "COM1 0x07 ",
                                   "COM1 0x02 46",   "COM1 0x08 ",   "COM1 0x02 5071"};
  EXPECT_EQ(seen, want);
}

TEST_F(LiveEvents, WithTheUserLinkTypeAnEventEndsThePacketAndIsNotWritten) {
  std::string path = scratch_.file("user.pcapng");
  send_events(path, hosted::PcapLink::user);
  std::string errors;
  std::vector<testing_support::PcapPacket> packets = testing_support::tshark_packets(path, &errors);
  EXPECT_EQ(errors, "");
  std::vector<std::string> seen;
  for (const auto& p : packets) seen.push_back(p.bytes);
  EXPECT_EQ(seen, (std::vector<std::string>{"ok", std::string(1, '\0'), "F", "Pq"}));
}

}  // namespace
}  // namespace monitor_tests
