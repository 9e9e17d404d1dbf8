// The keys that act on the selected port's line: DTR and RTS toggled and
// pulsed, a break, each on the line within a few milliseconds, timed steps
// ended on the clock, and the marks on the status row.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "terminal/console_state.h"
#include "monitor/capture.h"
#include "monitor/layout.h"
#include "monitor/status_rows.h"
#include "monitor/main_loop.h"
#include "monitor/port_rec.h"
#include "monitor/serial/line_control.h"
#include "monitor/serial/port_control.h"
#include "monitor/window_output.h"
#include "tests/support/pc_keys.h"
#include "tests/support/serial_rig.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace testing_support::pc_keys;

using testing_support::rig_uart;
using testing_support::run_for;
using testing_support::scripted_line;


class LineKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::serial_rig_builtin();
    std::memset(saved_vector, 0, sizeof saved_vector);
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

// The rows as they stood while the resize waited for a key.
std::string rows_during_resize;
void note_rows_and_finish() {
  // The second port's row: the first one's is where the resize is shown.
  rows_during_resize = hosted::screen_row_text(ports[1].bottom + 1);
  hosted::push_keys("\r");
}

// The plain monitor's own operations move the lines too: a resize stops
// every port, a committed port form stops and starts one. None of that is
// a key's doing, so no mark shows for it; a line a key made low shows until
// a start raises it again.
TEST_F(LineKeys, NoMarkForALineThatOnlyAStopStartOrFormMoved) {
  auto resize_and_look = [&] {
    rows_during_resize.clear();
    hosted::console().out_of_keys = note_rows_and_finish;
    keys(ALT_S);
    hosted::console().out_of_keys = nullptr;
    EXPECT_EQ(rows_during_resize.substr(28, 8), "        ") << rows_during_resize;
  };
  resize_and_look();
  EXPECT_EQ(marks(0), "        ");
  EXPECT_EQ(marks(1), "        ");

  keys(ALT_D);
  EXPECT_EQ(marks(0), "DTR\x19    ");
  keys(ALT_P + "\r");  // the port restarts: DTR is up again
  EXPECT_LE(ms_until([] { return scripted_line(0).dtr; }), 2);
  EXPECT_EQ(marks(0), "        ");
  resize_and_look();
  EXPECT_EQ(marks(0), "        ");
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

// A pulse started during a break, or a break during a pulse, keeps each to
// its own length: neither cuts the other short or stretches it.
TEST_F(LineKeys, APulseAndABreakStartedDuringEachOtherEachEndOnTheirOwnTime) {
  const struct { const char* name; const std::string& first; const std::string& second; } cases[] = {
      {"pulse during a break", ALT_B, ALT_T}, {"break during a pulse", ALT_T, ALT_B}};
  auto dtr_low = [] { return !scripted_line(0).dtr; };
  auto breaking = [] { return scripted_line(0).settings.break_on; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keys(c.first);
    int pulse_start = -1, break_start = -1, pulse_end = -1, break_end = -1;
    // The second key 40 ms into the first step, then every millisecond watched.
    for (int ms = 0; ms < 500 && (pulse_end < 0 || break_end < 0); ++ms) {
      if (ms == 40) keys(c.second);
      if (pulse_start < 0 && dtr_low()) pulse_start = ms;
      if (break_start < 0 && breaking()) break_start = ms;
      if (pulse_start >= 0 && pulse_end < 0 && !dtr_low()) pulse_end = ms;
      if (break_start >= 0 && break_end < 0 && !breaking()) break_end = ms;
      run_for(1000);
      monitor_visit(0);
    }
    ASSERT_GE(pulse_end, 0);
    ASSERT_GE(break_end, 0);
    EXPECT_NEAR(pulse_end - pulse_start, static_cast<int>(PULSE_MS), 3);
    EXPECT_NEAR(break_end - break_start, static_cast<int>(BREAK_MS), 3);
    EXPECT_EQ(marks(0), "        ");
  }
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

// Alt-V cycles the selected port's view, Alt-E its local echo; the status
// row names them; the capture keeps the bytes as they came, and never the
// sent ones.
TEST_F(LineKeys, ViewAndEchoChangeTheScreenButNeverTheCapture) {
  testing_support::ScratchDir dir;
  const std::string path = dir.file("CAP.TXT");
  ASSERT_EQ(capture_start(0, path.c_str(), false), FILE_OK);
  const int status = ports[0].bottom + 1, top = ports[0].top;
  auto receive = [&](const std::string& bytes) {
    scripted_line(0).push_rx(bytes);
    ms_until([&] { return ports[0].rxq.count == 0 && rig_uart(0).state().wire.empty(); });
  };
  const char* names[] = {"HEX", "TXT", "   "};
  for (const char* name : names) {
    keys(ALT_V);
    EXPECT_EQ(hosted::screen_row_text(status).substr(47, 3), name);
  }
  keys(ALT_V);  // hex
  receive("a\r");
  EXPECT_EQ(hosted::screen_row_text(top).substr(0, 6), "61 0D ");
  keys(ALT_V);  // text
  receive("b\r\nc");
  EXPECT_EQ(hosted::screen_row_text(top).substr(0, 7), "61 0D b");
  EXPECT_EQ(hosted::screen_row_text(top + 1).substr(0, 1), "c");

  keys(ALT_E);
  EXPECT_EQ(hosted::screen_row_text(status).substr(53, 1), "E");
  uint32_t counted = ports[0].rx_count;
  keys("z");
  ms_until([] { return scripted_line(0).tx.size() == 1; });
  monitor_visit(0);
  EXPECT_EQ(scripted_line(0).take_tx(), "z");
  EXPECT_EQ(hosted::screen_row_text(top + 1).substr(0, 2), "cz");
  EXPECT_EQ(hosted::screen_row_attr(top + 1, 1), echo_attr(static_cast<uint16_t>(ports[0].color1)));
  EXPECT_EQ(hosted::screen_row_text(ports[2].top + 1).substr(0, 2), "cz") << "the combined window shows it too";
  EXPECT_EQ(ports[0].rx_count, counted);
  // A function key's command is sent bytes too (F1 sends ^E by default).
  keys(F1);
  ms_until([] { return scripted_line(0).tx.size() == 1; });
  monitor_visit(0);
  EXPECT_EQ(scripted_line(0).take_tx(), "\x05");
  EXPECT_EQ(hosted::screen_row_text(top + 1).substr(0, 7), "cz[ENQ]");
  EXPECT_EQ(hosted::screen_row_attr(top + 1, 2), echo_attr(static_cast<uint16_t>(ports[0].color2)));
  EXPECT_EQ(ports[0].rx_count, counted);
  keys(ALT_E);
  keys("y");
  ms_until([] { return scripted_line(0).tx.size() == 1; });
  monitor_visit(0);
  EXPECT_EQ(hosted::screen_row_text(top + 1).substr(0, 8), "cz[ENQ] ");
  EXPECT_EQ(hosted::screen_row_text(status).substr(53, 1), " ");

  capture_stop(0);
  std::FILE* capture = std::fopen(path.c_str(), "rb");
  ASSERT_NE(capture, nullptr);
  char got[32] = {};
  size_t n = std::fread(got, 1, sizeof got, capture);
  std::fclose(capture);
  EXPECT_EQ(std::string(got, n), "a\rb\r\nc");
}

// A line's remark (a tap's) on the right of the status row: the view name
// keeps its columns beside it whatever draws the row again, and the echo
// mark, which the remark covers, gives way to it.
TEST_F(LineKeys, TheViewNameStaysBesideALinesRemarkWhateverDrawsTheRowAgain) {
  const std::string remark = "tap line 115200 8N1 listening";  // from column 51
  scripted_line(0).remark = remark;
  const int status = ports[0].bottom + 1;
  draw_status();
  // Hex view and echo on, then the row drawn again two ways.
  const struct { const char* name; std::function<void()> redraw; } redraws[] = {
      {"the keys", [this] { keys(ALT_V + ALT_E); }},
      {"the whole row", [] { draw_status(); }},
      {"a change of the line's state",
       [] {
         scripted_line(0).set_health(hosted::LineHealth::waiting);
         follow_line_states();
       }},
  };
  for (const auto& r : redraws) {
    SCOPED_TRACE(r.name);
    r.redraw();
    std::string row = hosted::screen_row_text(status);
    EXPECT_EQ(row.substr(47, 3), "HEX") << row;
    EXPECT_EQ(row.substr(80 - remark.size()), remark) << row;
  }
}

// The port's own XOFF and XON are sent bytes as well.
TEST_F(LineKeys, EchoShowsThePortsOwnFlowBytes) {
  ports[0].handshake = 'X';
  port_stop(0);
  port_restart(0);
  keys(ALT_E);
  scripted_line(0).push_rx(std::string(100, 'q'));
  run_for(12000);  // 1200 baud: the queue fills past 96 while nobody reads
  run_for(900000);
  ASSERT_NE(scripted_line(0).take_tx().find('\x13'), std::string::npos);
  for (int k = 0; k < 300; ++k) monitor_visit(0);
  std::string window = hosted::screen_row_text(ports[0].top) + hosted::screen_row_text(ports[0].top + 1);
  size_t at = window.find("[DC3]");
  ASSERT_NE(at, std::string::npos) << window;
  EXPECT_EQ(hosted::screen_row_attr(ports[0].top + static_cast<int>(at / 80), static_cast<int>(at % 80)),
            echo_attr(static_cast<uint16_t>(ports[0].color2)));
}

}  // namespace
