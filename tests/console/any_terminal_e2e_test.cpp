// The console on every common kind of terminal: the frames written directly
// after a full redraw show exactly what ncurses drew, padding in the
// terminal's description never reaches the screen as text, a locale that is
// not UTF-8 gets no eight-bit byte, and the screen is placed on terminals of
// 24 rows and on larger ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/console_probe.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/term_session.h"

namespace {

using testing_support::TermCell;
using testing_support::TermOptions;
using testing_support::TermSession;

const bool probe = (testing_support::start_console_probe_if_asked(), true);

const char* const TERMINALS[] = {"vt100", "vt220",  "ansi",          "linux",        "screen",
                                 "tmux-256color", "xterm", "xterm-256color", "xterm-mono", "xterm-color"};

TermOptions probe_options(const std::string& term, int rows = 25, int cols = 80) {
  TermOptions o;
  o.path = testing_support::probe_executable();
  o.env = {"CONSOLE_PROBE=1"};
  o.term = term;
  o.rows = rows;
  o.cols = cols;
  return o;
}

// Code r * 64 + c of the probe's rows 0 to 3 as row_cp437 reads it back.
std::string codes_of_probe_row(int row) {
  std::string codes;
  for (int c = row * 64; c < row * 64 + 64; ++c) codes += static_cast<char>(c == 0 ? ' ' : c);
  return codes;
}

struct Snapshot {
  std::vector<TermCell> cells;
  std::pair<int, int> cursor;
  bool cursor_visible = false;
};

Snapshot snapshot(const TermSession& s) {
  Snapshot shot;
  for (int r = 0; r < s.rows(); ++r)
    for (int c = 0; c < s.cols(); ++c) shot.cells.push_back(s.cell(r, c));
  shot.cursor = s.cursor();
  shot.cursor_visible = s.cursor_visible();
  return shot;
}

// The first cell that differs, as text; empty when the screens are equal.
std::string difference(const Snapshot& a, const Snapshot& b, int cols) {
  for (size_t i = 0; i < a.cells.size() && i < b.cells.size(); ++i) {
    const TermCell &x = a.cells[i], &y = b.cells[i];
    if (x.ch != y.ch || x.fg != y.fg || x.bg != y.bg || x.bold != y.bold || x.blink != y.blink ||
        x.reverse != y.reverse || x.underline != y.underline) {
      auto text = [](const TermCell& c) {
        return "U+" + std::to_string(static_cast<unsigned>(c.ch)) + " fg " + std::to_string(c.fg) + " bg " +
               std::to_string(c.bg) + (c.bold ? " bold" : "") + (c.blink ? " blink" : "") +
               (c.reverse ? " reverse" : "") + (c.underline ? " underline" : "");
      };
      return "cell " + std::to_string(i / cols) + "," + std::to_string(i % cols) + ": " + text(x) + " against " +
             text(y);
    }
  }
  if (a.cursor != b.cursor) return "cursor differs";
  if (a.cursor_visible != b.cursor_visible) return "cursor visibility differs";
  return "";
}

// The probe's row 7 ("BRUIN") on terminal row, from terminal column col.
bool probe_drawn(const TermSession& s, int row, int col) {
  return s.cell(row, col).ch == U'B' && s.cell(row, col + 1).ch == U'R' && s.cell(row, col + 2).ch == U'U';
}

// The probe drawn by ncurses (its first frame), wiped and drawn again by
// direct frames: both must look the same. Returns the ncurses screen.
Snapshot expect_direct_frames_match_ncurses(TermSession& s, int bru_row, int bru_col = 0) {
  EXPECT_TRUE(s.wait_until([&](const TermSession& t) { return probe_drawn(t, bru_row, bru_col); })) << s.screen_text();
  s.wait_quiet(100, 3000);
  Snapshot by_ncurses = snapshot(s);
  s.send("w");
  EXPECT_TRUE(s.wait_until([&](const TermSession& t) { return !probe_drawn(t, bru_row, bru_col); })) << s.screen_text();
  s.send("r");
  EXPECT_TRUE(s.wait_until([&](const TermSession& t) { return probe_drawn(t, bru_row, bru_col); })) << s.screen_text();
  s.wait_quiet(100, 3000);
  EXPECT_EQ(difference(snapshot(s), by_ncurses, s.cols()), "") << s.screen_text();
  return by_ncurses;
}

TEST(AnyTerminal, DirectFramesShowWhatNcursesDrawsAndNoPaddingText) {
  for (const char* term : TERMINALS) {
    SCOPED_TRACE(term);
    TermSession s(probe_options(term));
    expect_direct_frames_match_ncurses(s, 7);
    for (int row = 0; row < 4; ++row) EXPECT_EQ(s.row_cp437(row).substr(0, 64), codes_of_probe_row(row)) << row;
    EXPECT_EQ(s.cursor(), std::make_pair(20, 40));
    EXPECT_EQ(s.output().find("$<"), std::string::npos);
    s.send("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 0);
  }
}

// Rows moving up, as a window scrolls, are moved on the terminal (a few
// bytes instead of the rows drawn again) and then show what the screen
// holds: every moved row, the new one, and their colours.
TEST(AnyTerminal, ScrolledRowsAreMovedAndShowTheScreen) {
  for (const char* term : TERMINALS) {
    SCOPED_TRACE(term);
    TermSession s(probe_options(term));
    ASSERT_TRUE(s.wait_until([](const TermSession& t) { return probe_drawn(t, 7, 0); })) << s.screen_text();
    const bool colours = s.cell(5, 4).fg >= 0;
    const bool can_scroll = std::string(term) != "ansi";  // its description has no scrolling region
    int sent = 0;
    for (int round = 0; round < 3; ++round) {
      int presses = round == 0 ? 14 : round;  // first the rows fill, then one and two rows move
      s.wait_quiet(100, 3000);
      s.take_output_count();
      for (int k = 0; k < presses; ++k) s.send("s");
      sent += presses;
      std::string key_log;  // every 's' read, logged on row 22
      for (int k = 0; k < sent; ++k) key_log += "73 ";
      ASSERT_TRUE(s.wait_until([&](const TermSession& t) { return t.row_cp437(22).substr(0, key_log.size()) == key_log; }))
          << s.screen_text();
      s.wait_quiet(100, 3000);
      size_t bytes = s.take_output_count();
      if (round > 0 && can_scroll) {
        EXPECT_LT(bytes, 500u * presses) << round;  // twelve rows drawn again: over 1000
      }
      for (int row = 9; row <= 20; ++row) {
        int n = sent - (20 - row);
        for (int col = 0; col < 80; ++col) {
          char want = n >= 1 ? static_cast<char>('0' + (n + col) % 75) : ' ';
          ASSERT_EQ(s.row_cp437(row)[col], want) << row << "," << col << "\n" << s.screen_text();
          int attr = col % 16 == 15 ? 0x1E : 0x07 + (n % 3) * 0x10;
          if (colours && n >= 1) {
            ASSERT_EQ(s.pc_attribute(row, col), attr) << row << "," << col;
          }
        }
      }
      EXPECT_EQ(s.row_cp437(7).substr(0, 3), "BRU");  // rows outside the moved ones stay
      EXPECT_EQ(s.cursor(), std::make_pair(20, 40));
    }
    s.send("q");
    ASSERT_TRUE(s.wait_exit());
  }
}

// A row that changes in every frame is drawn less often, never lost: while
// it keeps changing, a key still shows at once, and once it stops, its last
// content is on the screen.
TEST(AnyTerminal, ARowThatKeepsChangingEndsShowingItsLastContent) {
  TermSession s(probe_options("xterm-256color"));
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return probe_drawn(t, 7, 0); })) << s.screen_text();
  s.send("b");
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return std::atoi(t.row_cp437(12).c_str()) > 100; }))
      << s.screen_text();
  s.send("c");
  EXPECT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(24)[0] == '1'; }, 2000)) << s.screen_text();
  s.send("b");
  ASSERT_TRUE(s.wait_for_text("stopped at ")) << s.screen_text();
  std::string stopped = s.row_cp437(13);
  int last = std::atoi(stopped.c_str() + std::strlen("stopped at "));
  EXPECT_TRUE(s.wait_until([&](const TermSession& t) { return std::atoi(t.row_cp437(12).c_str()) == last; }, 2000))
      << s.row_cp437(12) << " against " << last;
  s.send("q");
  ASSERT_TRUE(s.wait_exit());
}

TEST(AnyTerminal, ANonUtf8LocaleGetsAsciiAndTheLineDrawingSet) {
  for (const char* term : {"xterm-256color", "vt100", "linux", "ansi", "screen"}) {
    SCOPED_TRACE(term);
    TermOptions o = probe_options(term);
    o.env.push_back("LC_ALL=C");
    TermSession s(o);
    expect_direct_frames_match_ncurses(s, 7);
    for (size_t i = 0; i < s.output().size(); ++i)
      ASSERT_LT(static_cast<unsigned char>(s.output()[i]), 0x80) << "byte " << i;
    // Row 2 holds codes 0x80 to 0xBF, row 3 0xC0 to 0xFF.
    EXPECT_EQ(s.row_text(2).substr(0, 8), "Cueaaaac");
    EXPECT_EQ(s.cell(0, 65).ch, U' ');
    std::string ascii_row = s.row_text(1).substr(0, 63);  // 0x40 to 0x7E as themselves
    for (int c = 0; c < 63; ++c) EXPECT_EQ(ascii_row[c], static_cast<char>(0x40 + c));
    // Where the description has line drawing, the box lines are lines.
    bool has_lines = std::string(term) != "ansi";
    EXPECT_EQ(s.cell(3, 0x04).ch, has_lines ? U'\u2500' : U'-');  // 0xC4
    EXPECT_EQ(s.cell(2, 0x33).ch, has_lines ? U'\u2502' : U'|');  // 0xB3
    EXPECT_EQ(s.cell(3, 0x1A).ch, has_lines ? U'\u250C' : U'+');  // 0xDA
    EXPECT_EQ(s.cell(3, 0x20).ch, U'a');                          // 0xE0, alpha
    s.send("q");
    ASSERT_TRUE(s.wait_exit());
  }
}

TEST(AnyTerminal, TwentyFourRowsShowTheScreenWithoutItsTopRow) {
  for (const char* term : {"xterm-256color", "vt100", "linux"}) {
    SCOPED_TRACE(term);
    TermSession s(probe_options(term, 24, 80));
    expect_direct_frames_match_ncurses(s, 6);
    for (int row = 1; row < 4; ++row) EXPECT_EQ(s.row_cp437(row - 1).substr(0, 64), codes_of_probe_row(row)) << row;
    EXPECT_EQ(s.cursor(), std::make_pair(19, 40));
    EXPECT_FALSE(s.screen_contains("Enlarge"));
    s.send("q");
    ASSERT_TRUE(s.wait_exit());
  }
}

TEST(AnyTerminal, LargerTerminalsShowTheScreenCentredAndTheRestBlank) {
  struct {
    int rows, cols, top, left;
  } sizes[] = {{30, 100, 2, 10}, {26, 81, 0, 0}, {50, 132, 12, 26}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.rows) + " x " + std::to_string(size.cols));
    TermSession s(probe_options("xterm-256color", size.rows, size.cols));
    expect_direct_frames_match_ncurses(s, 7 + size.top, size.left);
    for (int row = 0; row < 4; ++row)
      EXPECT_EQ(s.row_cp437(row + size.top).substr(size.left, 64), codes_of_probe_row(row)) << row;
    EXPECT_EQ(s.pc_attribute(5 + size.top, 4 + size.left), 4);
    EXPECT_EQ(s.cursor(), std::make_pair(20 + size.top, 40 + size.left));
    for (int row = 0; row < size.rows; ++row) {
      std::string text = s.row_cp437(row);
      bool screen_row = row >= size.top && row < size.top + 25;
      EXPECT_EQ(text.substr(0, size.left), std::string(size.left, ' ')) << row;
      EXPECT_EQ(text.substr(size.left + 80), std::string(size.cols - size.left - 80, ' ')) << row;
      if (!screen_row) {
        EXPECT_EQ(text, std::string(size.cols, ' ')) << row;
      }
    }
    s.send("q");
    ASSERT_TRUE(s.wait_exit());
  }
}

TEST(AnyTerminal, TheMonitorOnTwentyFourRowsShowsItsWindowsAndHelpLine) {
  testing_support::ScratchDir dir;
  std::filesystem::copy_file(TAPLINE_EXE, dir.file("tapline"));
  for (const char* term : {"xterm-256color", "vt100"}) {
    SCOPED_TRACE(term);
    TermOptions o;
    o.path = dir.file("tapline");
    o.cwd = dir.path();
    o.term = term;
    o.rows = 24;
    TermSession s(o);
    // The help line on the last row, the legend above it, both status rows.
    ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(23).find("Alt-X Exit") != std::string::npos; }))
        << s.screen_text();
    EXPECT_EQ(s.row_cp437(22).substr(0, 8), " 1=ENQ  ");
    EXPECT_NE(s.row_cp437(9).find("Monitor 1"), std::string::npos) << s.screen_text();
    EXPECT_NE(s.row_cp437(19).find("Monitor 2"), std::string::npos) << s.screen_text();
    EXPECT_FALSE(s.screen_contains("Serial Line Monitor"));
    EXPECT_FALSE(s.screen_contains("Enlarge"));
    EXPECT_EQ(s.cursor(), std::make_pair(0, 0));  // window 1, top left
    EXPECT_EQ(s.output().find("$<"), std::string::npos);
    s.send("\x1bx");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 0);
  }
}

}  // namespace
