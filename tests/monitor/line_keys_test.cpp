// The keys that act on the selected port's line: DTR and RTS toggled and
// pulsed, a break, each on the line within a few milliseconds, timed steps
// ended on the clock, and the marks on the status row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hosted/console_state.h"
#include "monitor/layout.h"
#include "monitor/main_loop.h"
#include "monitor/port_rec.h"
#include "monitor/serial/line_control.h"
#include "monitor/serial/port_control.h"
#include "tests/support/serial_rig.h"

namespace {

using testing_support::rig_uart;
using testing_support::run_for;
using testing_support::scripted_line;

const std::string ALT_D("\0\x20", 2), ALT_R("\0\x13", 2), ALT_T("\0\x14", 2), ALT_Y("\0\x15", 2),
    ALT_B("\0\x30", 2), DOWN("\0\x50", 2);

class LineKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::serial_rig_builtin();
    std::memset(saved_vector, 0, sizeof saved_vector);
    std::memset(line_timers, 0, sizeof line_timers);
    set_defaults();
    layout_windows(1);
    run_for(5000);
  }
  void keys(const std::string& bytes) {
    hosted::push_keys(bytes);
    while (!hosted::console().keys.empty()) monitor_visit(0);
  }
  // Runs the loop a millisecond at a time until cond holds; the time taken.
  template <class Cond>
  int ms_until(Cond cond, int most = 1000) {
    for (int ms = 0; ms < most; ++ms) {
      if (cond()) return ms;
      run_for(1000);
      monitor_visit(0);
    }
    return -1;
  }
  std::string marks(int port) { return hosted::screen_row_text(ports[port].bottom + 1).substr(28, 8); }
};

TEST_F(LineKeys, TogglesReachTheLineAtOnceAndShowWhileLow) {
  const struct { const std::string& key; bool dtr, rts; const char* marks; } steps[] = {
      {ALT_D, false, true, "DTR\x19    "}, {ALT_R, false, false, "DTR\x19RTS\x19"},
      {ALT_D, true, false, "    RTS\x19"},  {ALT_R, true, true, "        "},
  };
  ASSERT_TRUE(scripted_line(0).dtr && scripted_line(0).rts);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.marks);
    keys(s.key);
    EXPECT_LE(ms_until([&] { return scripted_line(0).dtr == s.dtr && scripted_line(0).rts == s.rts; }), 2);
    EXPECT_EQ(marks(0), s.marks);
  }
  // The other port's line is never touched; keys act on the selected one.
  EXPECT_TRUE(scripted_line(1).dtr && scripted_line(1).rts);
  keys(DOWN + ALT_R);
  EXPECT_LE(ms_until([] { return !scripted_line(1).rts; }), 2);
  EXPECT_TRUE(scripted_line(0).rts);
}

TEST_F(LineKeys, PulsesHoldTheirLinesLowForTheirTimeThenRaiseThem) {
  const struct { const std::string& key; bool rts_low; } cases[] = {{ALT_T, false}, {ALT_Y, true}};
  for (const auto& c : cases) {
    keys(c.key);
    EXPECT_LE(ms_until([] { return !scripted_line(0).dtr; }), 2);
    EXPECT_EQ(!scripted_line(0).rts, c.rts_low);
    EXPECT_EQ(marks(0).substr(0, 4), "DTR\x19");
    int up = ms_until([] { return scripted_line(0).dtr; }, 300);
    EXPECT_GE(up, static_cast<int>(PULSE_MS) - 3);
    EXPECT_LE(up, static_cast<int>(PULSE_MS) + 3);
    EXPECT_TRUE(scripted_line(0).rts);
    EXPECT_EQ(marks(0), "        ");
  }
}

TEST_F(LineKeys, ABreakLastsItsTimeAndEndsWithThePort) {
  keys(ALT_B);
  EXPECT_LE(ms_until([] { return scripted_line(0).settings.break_on; }), 2);
  int off = ms_until([] { return !scripted_line(0).settings.break_on; }, 400);
  EXPECT_GE(off, static_cast<int>(BREAK_MS) - 3);
  EXPECT_LE(off, static_cast<int>(BREAK_MS) + 3);
  // A port stopped during a break takes the break with it.
  keys(ALT_B);
  ms_until([] { return scripted_line(0).settings.break_on; });
  port_stop(0);
  run_for(3000);
  EXPECT_FALSE(scripted_line(0).settings.break_on);
  EXPECT_EQ(rig_uart(0).state().lcr & 0x40, 0);
}

TEST_F(LineKeys, APortThatIsNotRunningIsLeftAlone) {
  ports[0].baud = 0;
  port_restart(0);
  ASSERT_EQ(ports[0].active, 0);
  uint8_t mcr = rig_uart(0).state().mcr, lcr = rig_uart(0).state().lcr;
  for (const std::string& k : {ALT_D, ALT_R, ALT_T, ALT_Y, ALT_B}) keys(k);
  run_for(300000);
  monitor_visit(0);
  EXPECT_EQ(rig_uart(0).state().mcr, mcr);
  EXPECT_EQ(rig_uart(0).state().lcr, lcr);
}

}  // namespace
