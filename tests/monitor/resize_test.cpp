// The interactive resize: what it shows while it runs and how far each
// boundary can move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/console_state.h"
#include "monitor/layout.h"
#include "monitor/port_rec.h"
#include "monitor/window_output.h"
#include "tests/support/pc_keys.h"
#include "tests/monitor/monitor_fixture.h"

namespace monitor_tests {
namespace {

using namespace testing_support::pc_keys;

std::string times(int n, const std::string& key) {
  std::string out;
  while (n-- > 0) out += key;
  return out;
}

// The screen as it stands when the resize waits for its next key.
std::vector<std::string> seen;
void look_then_enter() {
  seen.clear();
  for (int r = 0; r < 25; ++r) seen.push_back(row(r));
  hosted::push_keys("\r");
}

class Resize : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    start();
  }
};

TEST_F(Resize, ShowsThePromptOverBlankWindows) {
  window_put_text(0, 0x02, "received before");
  window_put_text(2, 0x02, "combined");
  hosted::console().out_of_keys = look_then_enter;
  keys(ALT_S + UP);
  ASSERT_EQ(seen.size(), 25u);
  EXPECT_EQ(seen[9], "             Up/Down arrow to move window.   ENTER to complete.                 ");
  EXPECT_EQ(seen[24], "Resizing Window..." + std::string(62, ' '));
  for (int r : {1, 8, 10, 11, 19, 21, 22}) EXPECT_EQ(seen[r], std::string(80, ' ')) << r;
  EXPECT_EQ(seen[20].substr(36, 9), "Monitor 2");
  EXPECT_EQ(seen[23].substr(0, 6), " 1=ENQ");
  // After Enter: the frame is back and every window starts at its top left.
  EXPECT_EQ(row(24).substr(0, 15), " \x18\x19 Select Port");
  EXPECT_EQ(row(9).substr(36, 9), "Monitor 1");
  EXPECT_EQ(row(10), std::string(80, ' '));
  for (int i = 0; i <= 2; ++i) EXPECT_EQ(ports[i].cursor, ports[i].top * 80) << i;
}

TEST_F(Resize, EachBoundaryStopsAtOneTextRow) {
  struct Case {
    int count, selected;
    std::string keys;
    int bottom, next_top, next_bottom;
  };
  const Case cases[] = {
      {2, 0, times(20, UP), 1, 3, 19},
      {2, 0, times(20, DOWN), 17, 19, 19},
      {2, 1, times(5, DOWN), 20, 22, 22},  // the combined window keeps row 22
      {2, 1, times(3, UP), 16, 18, 22},
      {4, 2, UP + "x" + DOWN + DOWN, 15, 17, 19},
      {1, 0, times(30, UP) + DOWN, 2, 4, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count * 10 + c.selected);
    port_count = static_cast<int16_t>(c.count);
    layout_windows(1);
    selected = static_cast<int16_t>(c.selected);
    int top = ports[c.selected].top;
    keys(ALT_S + c.keys + "\r");
    const PortRec& w = ports[c.selected];
    const PortRec& n = ports[c.selected + 1];
    EXPECT_EQ(w.top, top);
    EXPECT_EQ(w.bottom, c.bottom);
    EXPECT_EQ(n.top, c.next_top);
    EXPECT_EQ(n.bottom, c.next_bottom);
    EXPECT_TRUE(geometry_sound());
    EXPECT_EQ(attr(c.bottom + 1, 0), border1);  // the status row moved with it
    EXPECT_EQ(n.cursor, n.top * 80);
  }
}

}  // namespace
}  // namespace monitor_tests
