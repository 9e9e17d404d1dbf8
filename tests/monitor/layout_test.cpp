// Window geometry: the default stack for each port count, rows kept from the
// configuration file, and damaged rows replaced by the default.
#include <gtest/gtest.h>

#include <vector>

#include "common/screen.h"
#include "monitor/layout.h"
#include "monitor/port_rec.h"
#include "tests/monitor/monitor_fixture.h"

namespace monitor_tests {
namespace {

// Text rows of one window, both ends included. The row after bottom is a port's status row, so {1,
// 9} puts the status on row 10 and the next window starts at 11 at the earliest.
struct Rows {
  int top, bottom;
  bool operator==(const Rows&) const = default;
};

// Reads count + 1 entries, since the combined window sits in the slot just after the last port:
// ports[2] when there are two.
std::vector<Rows> geometry(int count) {
  std::vector<Rows> out;
  for (int i = 0; i <= count; ++i) out.push_back({ports[i].top, ports[i].bottom});
  return out;
}

class Layout : public MonitorTest {};

TEST_F(Layout, DefaultGeometryForEachPortCount) {
  struct Case {
    int stored_count, count;
    std::vector<Rows> rows;  // ports, then the combined window
  };
  // Each port gets 20 / count rows, its status row included, and the combined window takes the
  // rest down to row 22: three ports use 6 rows each, 1 to 18, which leaves 19 to 22. Stored
  // counts outside 1 to 4 move to the nearer end.
  const Case cases[] = {
      {1, 1, {{1, 19}, {21, 22}}},
      {2, 2, {{1, 9}, {11, 19}, {21, 22}}},
      {3, 3, {{1, 5}, {7, 11}, {13, 17}, {19, 22}}},
      {4, 4, {{1, 4}, {6, 9}, {11, 14}, {16, 19}, {21, 22}}},
      {0, 1, {{1, 19}, {21, 22}}},
      {9, 4, {{1, 4}, {6, 9}, {11, 14}, {16, 19}, {21, 22}}},
      {-3, 1, {{1, 19}, {21, 22}}},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_count);
    port_count = static_cast<int16_t>(c.stored_count);
    layout_windows(1);
    ASSERT_EQ(port_count, c.count);
    EXPECT_EQ(geometry(c.count), c.rows);
    for (int i = 0; i <= c.count; ++i) EXPECT_EQ(ports[i].cursor, ports[i].top * 80);
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(attr(ports[i].bottom + 1, 1), border1) << "status row of port " << i;
      EXPECT_EQ(hosted::screen_cell(ports[i].bottom * 80), BLANK_CELL) << "text row of port " << i;
    }
  }
}

TEST_F(Layout, SoundRowsFromTheFileStay) {
  start();
  port_count = 3;
  ports[0].top = 1, ports[0].bottom = 1;    // status row 2
  ports[1].top = 3, ports[1].bottom = 12;   // status row 13
  ports[2].top = 15, ports[2].bottom = 20;  // a gap at row 14 harms nothing
  layout_windows(0);
  // The last status row is 21, so the combined window shrinks to row 22 alone.
  EXPECT_EQ(geometry(3), (std::vector<Rows>{{1, 1}, {3, 12}, {15, 20}, {22, 22}}));
  EXPECT_EQ(ports[3].cursor, 22 * 80);
}

TEST_F(Layout, DamagedRowsGiveWayToTheDefault) {
  struct Case {
    const char* what;
    Rows first, second;
  };
  // One bad pair discards the whole stack. In the last case the status would fall on row 22 and
  // leave the combined window no row.
  const Case cases[] = {
      {"top below 1", {0, 9}, {11, 19}},
      {"negative rows", {-40, -30}, {11, 19}},
      {"top above bottom", {9, 1}, {11, 19}},
      {"port below row 21", {1, 9}, {11, 22}},
      {"far off the screen", {1, 9}, {11, 3000}},
      {"overlapping", {1, 9}, {9, 19}},
      {"sharing the status row", {1, 9}, {10, 19}},
      {"out of order", {11, 19}, {1, 9}},
      {"no room for the combined window", {1, 9}, {11, 21}},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    port_count = 2;
    ports[0].top = static_cast<int16_t>(c.first.top);
    ports[0].bottom = static_cast<int16_t>(c.first.bottom);
    ports[1].top = static_cast<int16_t>(c.second.top);
    ports[1].bottom = static_cast<int16_t>(c.second.bottom);
    // Asked before the layout, which overwrites the damaged rows.
    EXPECT_FALSE(geometry_sound());
    layout_windows(0);
    EXPECT_EQ(geometry(2), (std::vector<Rows>{{1, 9}, {11, 19}, {21, 22}}));
  }
}

TEST_F(Layout, SelectionIsKeptInsideTheNewCount) {
  start();
  port_count = 4;
  layout_windows(1);
  selected = 3;
  port_count = 2;
  layout_windows(1);
  EXPECT_EQ(selected, 1);
  // 9 / 2 is 4 in integers, so column 36 is where the nine centred characters begin.
  EXPECT_EQ(attr(20, 40 - 9 / 2), border2);  // "Monitor 2" highlighted
}

}  // namespace
}  // namespace monitor_tests
