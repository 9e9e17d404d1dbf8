// The cell writer and the mnemonic tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/mnemonics.h"
#include "common/screen.h"
#include "terminal/console_state.h"
#include "tests/support/fresh_machine.h"

using testing_support::MachineTest;

class ScreenWriter : public MachineTest {};

TEST_F(ScreenWriter, ClearRowsBlanksOnlyTheHalfOpenRange) {
  // A cell holds the attribute in its high byte and the character in its low byte, and the screen
  // is 25 rows of 80 cells. Rows 1 to 22 are cells 80 to 1839, so cells 79 and 1840 must keep the
  // fill.
  for (int c = 0; c < 2000; ++c) video_base[c] = 0x1F41;
  clear_rows(1, 23);
  EXPECT_EQ(video_base[79], 0x1F41);
  EXPECT_EQ(video_base[80], BLANK_CELL);
  EXPECT_EQ(video_base[22 * 80 + 79], BLANK_CELL);
  EXPECT_EQ(video_base[23 * 80], 0x1F41);
  // Equal bounds make an empty range, so row 23 must stay as it was.
  clear_rows(23, 23);
  EXPECT_EQ(video_base[23 * 80], 0x1F41);
  EXPECT_EQ(video_base[24 * 80], 0x1F41);
}

TEST_F(ScreenWriter, PutTextRunsOnAcrossRowEndsAndKeepsHighBytes) {
  for (int c = 0; c < 2000; ++c) video_base[c] = 0x0758;
  // Only the low byte of the attribute counts: 0x1234 with 'A' gives 0x3441. The 15 characters
  // fill cells 70 to 84, passing the row end at 79.
  put_text(70, 0x1234, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(video_base[70], 0x3441);
  EXPECT_EQ(video_base[79], 0x344A);
  EXPECT_EQ(video_base[84], 0x344F);
  EXPECT_EQ(video_base[85], 0x0758);
  // 79 characters from cell 1920 end at 1998, one short of the last cell of the screen.
  put_text(1920, 0x07, std::string(79, 'x').c_str());
  EXPECT_EQ(video_base[1998], 0x0778);
  EXPECT_EQ(video_base[1999], 0x0758);
  // Characters above 0x7F must widen as unsigned; a sign-extended 0x80 would spill into the
  // attribute byte and turn 0x70 into 0xFF.
  put_text(0, 0x70, "\x80\xff");
  EXPECT_EQ(video_base[0], 0x7080);
  EXPECT_EQ(video_base[1], 0x70FF);
  put_text(5, 0x70, "");
  EXPECT_EQ(video_base[5], 0x0758);
}

TEST_F(ScreenWriter, PutFmtWritesPastTheNamedWidth) {
  // The width in a printf format is a minimum, so ten digits under %8lu take columns 19 to 28.
  put_fmt(19, 0x31, "%8lu", 1234567890ul);
  EXPECT_EQ(hosted::screen_row_text(0).substr(19, 10), "1234567890");
  put_fmt(100, 0x31, "%8lu", 42ul);
  EXPECT_EQ(hosted::screen_row_text(1).substr(20, 8), "      42");
}

// The counters' conversions take a path of their own; every format must
// still come out as printf prints it, cut to one row, and touch no cell
// beyond its text.
TEST_F(ScreenWriter, PutFmtNumbersMatchPrintf) {
  const char* formats[] = {"%lu", "%1lu", "%8lu", "%9lu", "%10lu", "%80lu", "%81lu",
                           "%08lu", "%-8lu", "%8lux", "x%8lu", "%8lX"};
  // The values straddle the widths in the formats: 99999999 just fills eight columns and 100000000
  // needs a ninth.
  const unsigned long values[] = {0ul, 7ul, 42ul, 12345678ul, 99999999ul, 100000000ul,
                                  123456789ul, 999999999ul, 1234567890ul, 4294967295ul,
                                  static_cast<unsigned long>(-1)};
  for (const char* format : formats) {
    for (unsigned long value : values) {
      for (int c = 0; c < 2000; ++c) video_base[c] = 0x0758;
      // Room for 80 characters and the terminator, so snprintf cuts %81lu to one row just as
      // put_fmt must.
      char expected[81];
      std::snprintf(expected, sizeof expected, format, value);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      put_fmt(80, 0x31, format, value);
#pragma GCC diagnostic pop
      std::string shown;
      for (size_t i = 0; i < std::strlen(expected); ++i) shown += static_cast<char>(video_base[80 + i] & 0xFF);
      SCOPED_TRACE(std::string(format) + " " + std::to_string(value));
      EXPECT_EQ(shown, expected);
      EXPECT_EQ(video_base[80 + std::strlen(expected)], 0x0758);
      EXPECT_EQ(video_base[80] >> 8, 0x31);
    }
  }
}

TEST_F(ScreenWriter, CursorIsOneBased) {
  cursor_to_cell(0);
  EXPECT_EQ(hosted::console().cursor_row, 1);
  EXPECT_EQ(hosted::console().cursor_col, 1);
  // Cell 1999 is 24 * 80 + 79, hence row 25, column 80.
  cursor_to_cell(1999);
  EXPECT_EQ(hosted::console().cursor_row, 25);
  EXPECT_EQ(hosted::console().cursor_col, 80);
}

TEST_F(ScreenWriter, MonochromeAdapterUsesTheOtherSegment) {
  select_screen_buffer(0x0001);
  EXPECT_EQ(video_base, video_memory(0xB000));
  select_screen_buffer(0x0088);
  EXPECT_EQ(video_base, video_memory(0xB800));
}

TEST(Mnemonics, TablesCoverEveryNonPrintableByte) {
  EXPECT_STREQ(byte_mnemonic(0x00), "[NUL]");
  EXPECT_STREQ(byte_mnemonic(0x0D), "[CR]");
  EXPECT_STREQ(byte_mnemonic(0x1B), "[ESC]");
  EXPECT_STREQ(byte_mnemonic(0x1F), "[US]");
  EXPECT_STREQ(byte_mnemonic(0x7F), "{7F}");
  EXPECT_STREQ(byte_mnemonic(0xA0), "{A0}");
  EXPECT_STREQ(byte_mnemonic(0xFF), "{FF}");
  // Printable bytes have no mnemonic; 0x20 and 0x7E are the two ends of that range.
  EXPECT_EQ(byte_mnemonic(0x20), nullptr);
  EXPECT_EQ(byte_mnemonic(0x7E), nullptr);
}
