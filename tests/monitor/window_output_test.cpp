// Received text in a window: wrapping, scrolling, mnemonics split across
// rows and across a scroll, and the window's neighbours left alone.
#include <gtest/gtest.h>

#include <string>

#include "common/screen.h"
#include "monitor/port_rec.h"
#include "monitor/window_output.h"
#include "tests/monitor/monitor_fixture.h"

namespace monitor_tests {
namespace {

// Text is written straight into record 0's window and the cells and cursor are compared with
// hand-worked positions. The dots that SetUp puts everywhere differ from blanks, so a cell left
// alone can be told from one cleared by a scroll. Cursors are cell indexes, row * 80 + column, and
// window must set them together with the bounds before each write.
class WindowOutput : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    for (int c = 0; c < 2000; ++c) video_base[c] = 0x1E2E;  // '.' everywhere
  }
  // Record 0 as a window over rows top to bottom, cursor at a column of a row.
  static void window(int top, int bottom, int cursor_row, int cursor_col) {
    ports[0].top = static_cast<int16_t>(top);
    ports[0].bottom = static_cast<int16_t>(bottom);
    ports[0].cursor = static_cast<int16_t>(cursor_row * 80 + cursor_col);
  }
};

TEST_F(WindowOutput, WrapsAtColumn79SplittingAMnemonic) {
  window(3, 5, 3, 78);
  // From cell 318, "[C" takes the last two cells of row 3 and "R]" goes on at 320, leaving the
  // cursor at 322.
  window_put_text(0, 0x1204, "[CR]");
  EXPECT_EQ(row(3).substr(76), "..[C");
  EXPECT_EQ(row(4).substr(0, 3), "R].");
  EXPECT_EQ(attr(3, 79), 0x04);
  EXPECT_EQ(attr(4, 0), 0x04);
  EXPECT_EQ(ports[0].cursor, 4 * 80 + 2);
}

TEST_F(WindowOutput, ScrollSplitsAMnemonicAndSparesTheNeighbours) {
  window(2, 3, 2, 0);
  const std::string above = row(1), below = row(4);
  window_put_text(0, 0x02, std::string(80, 'a').c_str());
  window_put_text(0, 0x02, std::string(78, 'b').c_str());
  // The b's end at column 77, so "[N" completes the bottom row; filling its last cell scrolls at
  // once, and "UL]" starts the new one.
  window_put_text(0, 0x04, "[NUL]");
  EXPECT_EQ(row(2), std::string(78, 'b') + "[N");
  EXPECT_EQ(row(3), "UL]" + std::string(77, ' '));
  EXPECT_EQ(attr(3, 2), 0x04);
  EXPECT_EQ(hosted::screen_cell(3 * 80 + 3), BLANK_CELL);
  EXPECT_EQ(ports[0].cursor, 3 * 80 + 3);
  EXPECT_EQ(row(1), above);
  EXPECT_EQ(row(4), below);
}

TEST_F(WindowOutput, OneRowWindowBlanksAndStartsOverAfter80Characters) {
  window(7, 7, 7, 0);
  window_put_text(0, 0x03, std::string(80, 'x').c_str());
  // The scroll comes with the 80th character, not before the 81st, so none of the x's remain.
  EXPECT_EQ(row(7), std::string(80, ' '));
  EXPECT_EQ(ports[0].cursor, 7 * 80);
  window_put_char(0, 0x03, 'y');
  EXPECT_EQ(row(7)[0], 'y');
  EXPECT_EQ(row(6), std::string(80, '.'));
  EXPECT_EQ(row(8), std::string(80, '.'));
}

TEST_F(WindowOutput, HighBytesAndTheLowAttributeByteAreStoredAsGiven) {
  window(1, 1, 1, 0);
  window_put_text(0, 0xAB21, "\xFE~");
  // The character must be widened as unsigned: a sign-extended 0xFE would overwrite the attribute
  // byte with 0xFF.
  EXPECT_EQ(hosted::screen_cell(80), 0x21FE);
  EXPECT_EQ(hosted::screen_cell(81), 0x217E);
}

TEST_F(WindowOutput, NothingIsWrittenForAWindowOffTheScreen) {
  std::string screen;
  for (int r = 0; r < 25; ++r) screen += row(r);
  // These reach the title row, run upside down, pass the screen's end, start above it, or cover
  // the legend and help rows.
  const int bad[][2] = {{0, 3}, {9, 4}, {20, 30}, {-5, 2}, {23, 24}};
  for (const auto& rows : bad) {
    // Cell 80 lies inside some of these bounds, so a valid cursor does not make a bad window
    // writable.
    window(rows[0], rows[1], 1, 0);
    window_put_text(0, 0x02, std::string(200, 'z').c_str());
  }
  window_put_text(7, 0x02, "z");
  window_put_text(-1, 0x02, "z");
  std::string after;
  for (int r = 0; r < 25; ++r) after += row(r);
  EXPECT_EQ(after, screen);
}

TEST_F(WindowOutput, ACursorOutsideItsWindowStartsAtTheTopLeft) {
  window(4, 6, 12, 5);
  window_put_char(0, 0x02, 'q');
  EXPECT_EQ(row(4)[0], 'q');
  EXPECT_EQ(row(12), std::string(80, '.'));
}

}  // namespace
}  // namespace monitor_tests
