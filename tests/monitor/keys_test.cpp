// Start-up, the key table, routing to an open form and the exit.
#include <gtest/gtest.h>

#include <string>

#include "common/screen.h"
#include "terminal/console_state.h"
#include "monitor/form_editor.h"
#include "monitor/layout.h"
#include "monitor/status_rows.h"
#include "monitor/port_rec.h"
#include "monitor/window_output.h"
#include "tests/support/pc_keys.h"
#include "tests/monitor/monitor_fixture.h"

namespace monitor_tests {
namespace {

using namespace testing_support::pc_keys;

// Feeds key bytes to the monitor and checks what they do to the screen, the cursor and the shared
// globals such as ports, selected, help_page and form_active. StartUp tests call start()
// themselves, while Keys calls it in SetUp. Expected rows count from 0 and mostly follow the
// default two-port layout: window 0 on rows 1 to 9 with its status row at 10, window 1 on 11 to 19
// with its status row at 20, then the combined window. The console cursor counts from 1.
class StartUp : public MonitorTest {};

TEST_F(StartUp, RefusesAGraphicsModeBeforeDrawingAnything) {
  for (int mode : {4, 0x12, 0x13}) {
    SCOPED_TRACE(mode);
    testing_support::fresh_machine();
    hosted::console().state = VideoState{mode, ADAPTER_VGA};
    hosted::console().owns_terminal = true;  // standard output held, so readable
    // Starts at a value the check does not accept, so a start() that returns without throwing
    // ProgramExit fails the comparison with 1.
    int status = -1;
    try {
      start();
    } catch (const hosted::ProgramExit& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(hosted::console().held_output, "must be text mode (no terminal to show it on; tapline --headless runs without one)\n");
    EXPECT_EQ(hosted::screen_cell(0), 0);  // nothing drawn
  }
}

TEST_F(StartUp, DrawsTheFrameInEveryTextMode) {
  // Mode 7 keeps its text at segment B000h and modes 0 and 3 at B800h, so the cases cover both
  // places the frame may have to go.
  for (VideoState vs : {VideoState{7, ADAPTER_MDA}, VideoState{3, ADAPTER_VGA},
                        VideoState{0, ADAPTER_CGA}}) {
    SCOPED_TRACE(vs.mode);
    testing_support::fresh_machine();
    hosted::console().state = vs;
    start();
    EXPECT_EQ(row(0).substr(0, 17), " Tapline MKRX 2.3");  // read from the adapter's segment
    EXPECT_EQ(port_count, 2);
    EXPECT_EQ(ports[1].bottom, 19);
    EXPECT_EQ(row(24).substr(0, 4), " \x18\x19 ");
    EXPECT_EQ(hosted::console().cursor_row, 2);  // window 0's top left, 1-based
    EXPECT_EQ(hosted::console().cursor_col, 1);
  }
}

TEST_F(StartUp, RowsSavedAtExitComeBackAndDamagedOnesGiveWay) {
  struct Case {
    int bottom0, top1;
    int expect_bottom0, expect_top1;
  };
  // With three ports, {9, 3} puts window 1's top inside window 0, so start() falls back to the
  // default rows: window 0 ends at 5, its status row is 6 and window 1 begins at 7.
  const Case cases[] = {{3, 5, 3, 5}, {9, 3, 5, 7}};  // a resized stack; an overlap
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top1);
    testing_support::fresh_machine();
    start();
    port_count = 3;
    layout_windows(1);
    // Edited after layout_windows(1), which works out the rows afresh and would overwrite these.
    ports[0].bottom = static_cast<int16_t>(c.bottom0);
    ports[1].top = static_cast<int16_t>(c.top1);
    EXPECT_EQ(keys_until_exit(ALT_X), 0);
    testing_support::fresh_machine();
    start();
    EXPECT_EQ(port_count, 3);
    EXPECT_EQ(ports[0].bottom, c.expect_bottom0);
    EXPECT_EQ(ports[1].top, c.expect_top1);
    EXPECT_EQ(ports[1].cursor, c.expect_top1 * 80);
  }
}

class Keys : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    start();
  }
  bool send_err_on(int status_row) { return row(status_row).substr(19, 8) == "Send Err"; }
};

TEST_F(Keys, UpAndDownWrapTheSelection) {
  struct Case {
    int count;
    std::string keys;
    int selected;
  };
  // Each case starts from port 0: with four ports UP twice goes 0, 3, 2, and with three UP, UP,
  // DOWN goes 0, 2, 1, 2. A single port wraps onto itself.
  const Case cases[] = {
      {3, DOWN, 1}, {3, DOWN + DOWN + DOWN, 0}, {3, UP, 2}, {3, UP + UP + DOWN, 2},
      {1, DOWN, 0}, {1, UP, 0},                 {4, UP + UP, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    SCOPED_TRACE(c.keys.size());
    port_count = static_cast<int16_t>(c.count);
    selected = 0;
    layout_windows(1);
    keys(c.keys);
    EXPECT_EQ(selected, c.selected);
    for (int i = 0; i < c.count; ++i)
      EXPECT_EQ(attr(ports[i].bottom + 1, 36), i == c.selected ? border2 : border1);
    EXPECT_EQ(hosted::console().cursor_row, ports[c.selected].top + 1);
  }
}

TEST_F(Keys, AltCBlanksOnlyTheSelectedWindowsText) {
  ports[1].rx_count = 77;
  keys(DOWN);
  window_put_text(0, 0x02, std::string(300, 'a').c_str());
  // Window 1 has 9 rows of 80 cells; 715 characters fill all but the last 5, so the text ends on
  // row 19 without scrolling.
  window_put_text(1, 0x03, std::string(9 * 80 - 5, 'b').c_str());  // cursor on the last row
  window_put_text(2, 0x03, "c");
  const std::string status = row(20), window0 = row(1), combined = row(21);
  keys(ALT_C);
  for (int r = 11; r <= 19; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;
  EXPECT_EQ(ports[1].cursor, 11 * 80);
  EXPECT_EQ(hosted::console().cursor_row, 12);
  EXPECT_EQ(hosted::console().cursor_col, 1);
  EXPECT_EQ(row(20), status);
  EXPECT_EQ(row(1), window0);
  EXPECT_EQ(row(21), combined);
}

TEST_F(Keys, AltHTogglesTheHoldMarker) {
  keys(ALT_H);
  EXPECT_EQ(ports[0].hold, 1);
  EXPECT_EQ(row(10).substr(50, 3), "<H>");
  EXPECT_EQ(attr(10, 50), border2);
  keys(ALT_H);
  EXPECT_EQ(ports[0].hold, 0);
  EXPECT_EQ(row(10).substr(50, 3), "   ");
}

TEST_F(Keys, RightAndLeftSwitchTheHelpLine) {
  keys(RIGHT);
  EXPECT_EQ(help_page, 1);
  EXPECT_EQ(row(24).substr(0, 14), " \x1B Alt-C Clear");
  keys(LEFT);
  EXPECT_EQ(help_page, 0);
  EXPECT_EQ(row(24).substr(0, 15), " \x18\x19 Select Port");
}

TEST_F(Keys, PlainKeysGoToThePortAndAFailureShowsSendErr) {
  // No port is active on this machine, so nothing can be queued.
  keys("\r");
  EXPECT_TRUE(send_err_on(10));
  keys(DOWN + "\x03");
  EXPECT_TRUE(send_err_on(20));
  std::string before = row(10);
  // The explicit length is needed because the string begins with a zero byte, which would
  // otherwise end it at once.
  keys(std::string("\0\x99", 2));  // an extended key of no command is never sent
  EXPECT_EQ(row(20).substr(19, 8), "Send Err");
  EXPECT_EQ(row(10), before);
}

TEST_F(Keys, AnOpenFormTakesTheEditingKeysOnly) {
  const std::string legend = row(23), help = row(24);
  keys(ALT_P);
  ASSERT_EQ(form_active, 1);
  EXPECT_NE(row(23), legend);
  keys(DOWN + UP + RIGHT + LEFT + "a\t\b" + SHIFT_TAB);
  EXPECT_EQ(form_active, 1);
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(help_page, 0);
  // No port is active, so a byte passed on to the port would have left Send Err here.
  EXPECT_FALSE(send_err_on(10));  // nothing was transmitted
  keys("\x01");                   // Ctrl-A is not an editing key: it is sent
  EXPECT_TRUE(send_err_on(10));
  keys(ALT_H);                    // commands still work, the form stays open
  EXPECT_EQ(ports[0].hold, 1);
  EXPECT_EQ(form_active, 1);
  keys("\x1b");
  EXPECT_EQ(form_active, 0);
  EXPECT_EQ(row(23), legend);
  EXPECT_EQ(row(24), help);
}

TEST_F(Keys, AltXEndsWithStatusZeroAndABlankScreen) {
  EXPECT_EQ(keys_until_exit(ALT_X), 0);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;
  EXPECT_EQ(attr(0, 0), 0x07);
}

TEST_F(Keys, AFormOpenAtExitIsAbandoned) {
  keys(ALT_N + "3\r");  // committed: three ports
  ASSERT_EQ(port_count, 3);
  // No Enter follows the 1, so the change to one port is not committed and the next start still
  // finds three.
  keys(ALT_N + "1");
  EXPECT_EQ(keys_until_exit(ALT_X), 0);
  testing_support::fresh_machine();
  start();
  EXPECT_EQ(port_count, 3);
}

TEST_F(Keys, VisitsReportWhetherTheyDidAnything) {
  EXPECT_EQ(monitor_visit(0), 1);
  // The return value differs with the argument even when idle; visit_busy is what tells whether a
  // visit found work, here none and below a key.
  EXPECT_EQ(visit_busy, 0);
  EXPECT_EQ(monitor_visit(1), 0);
  hosted::push_keys(F1);
  monitor_visit(0);
  EXPECT_EQ(visit_busy, 1);
  EXPECT_TRUE(hosted::console().keys.empty());
}

TEST_F(Keys, ReceiveErrorShowsAtEveryVisit) {
  ports[1].rx_error = 1;
  monitor_visit(1);
  EXPECT_EQ(row(20).substr(19, 8), "Rcv Err ");
  EXPECT_EQ(attr(20, 19), border1);
  EXPECT_EQ(row(10).substr(19, 8), "       0");
}

}  // namespace
}  // namespace monitor_tests
