// The real monitor on a terminal says on the first port's status row that
// its broker is away, and stops saying it once the broker is there.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/capture_run.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/term_session.h"

namespace {

using namespace testing_support;

TEST(MqttOnTerminal, TheFirstPortsRowSaysTheBrokerIsAwayUntilItComes) {
  SKIP_WITHOUT_MQTT();
  ScratchDir dir;
  ScratchDir place;
  BrokerOptions options;
  options.port = free_loopback_port();
  TermOptions o = monitor_copy_in(dir.path(), 2, 115200, "NN");
  // Loopback plugs: lines that work from the start, so their rows show remarks.
  o.args = {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(options.port), "loopback", "loopback"};
  TermSession s(o);
  ASSERT_TRUE(s.wait_for_text("Alt-X", 5000)) << s.screen_text();
  int first = default_status_row(2, 0), second = default_status_row(2, 1);
  auto ends_with = [&](int row, const std::string& end) {
    std::string text = s.row_cp437(row);
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  ASSERT_TRUE(s.wait_until([&](const TermSession&) { return ends_with(first, "mqtt: no broker"); }, 5000))
      << s.screen_text();
  EXPECT_FALSE(ends_with(second, "mqtt: no broker")) << "said once, on the first port's row";
  MqttBroker broker(place.path(), options);
  ASSERT_TRUE(s.wait_until([&](const TermSession&) { return ends_with(first, "115200,N,8,1"); }, 10000))
      << s.screen_text();
  s.send(keys::alt('x'));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
}

}  // namespace
