// The direct frames' cursor motions and scrolling regions are the ones the
// terminal's description gives for each position, whatever terminal, size
// and region the frames before them had.
#include <gtest/gtest.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "terminal/frame_writer.h"
#include "terminal/terminal_glyphs.h"
#include "tests/support/scratch_dir.h"

namespace {

using hosted::FrameWriter;

// The description of term made current, without a screen.
class Described {
 public:
  explicit Described(const char* term) {
    int err = 0;
    ok_ = setupterm(term, STDOUT_FILENO, &err) == OK;
  }
  ~Described() {
    if (ok_) del_curterm(cur_term);
  }
  Described(const Described&) = delete;
  Described& operator=(const Described&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

const char* described(const char* name) {
  const char* s = tigetstr(name);
  return s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

// What the current description makes of a capability with two numbers, as
// ncurses sends it.
std::string formatted(const char* name, int a, int b, bool through_tputs) {
  std::string out;
  const char* s = tiparm(described(name), a, b);
  if (through_tputs) hosted::append_terminal_string(out, s);
  else out = s;
  return out;
}

std::string motion(int row, int col) {
  return formatted("cup", row, col, std::strchr(described("cup"), '$') != nullptr);
}
std::string region(int top, int bottom) { return formatted("csr", top, bottom, true); }

const uint8_t ONE_CELL[2] = {'A', 0x07};

struct Glyphs {
  hosted::TerminalGlyph g[256];
  Glyphs() { hosted::make_terminal_glyphs(true, nullptr, g); }
};

// A terminal whose cursor motion sends its numbers as characters, from 0,
// where the common ones send decimals from 1, compiled into dir, which is
// searched first for descriptions while the object lives.
class CharacterMotionTerminal {
 public:
  explicit CharacterMotionTerminal(const testing_support::ScratchDir& dir) : ok_(describe(dir)) {}
  ~CharacterMotionTerminal() { ::unsetenv("TERMINFO"); }
  CharacterMotionTerminal(const CharacterMotionTerminal&) = delete;
  CharacterMotionTerminal& operator=(const CharacterMotionTerminal&) = delete;
  bool ok() const { return ok_; }

 private:
  static bool describe(const testing_support::ScratchDir& dir);
  bool ok_;
};

bool CharacterMotionTerminal::describe(const testing_support::ScratchDir& dir) {
  std::ofstream(dir.file("source")) << "tapwriter-chars|cursor motion by characters,\n"
                                       "\tcols#80, lines#25,\n"
                                       "\tcup=\\E=%p1%' '%+%c%p2%' '%+%c, sgr0=\\E[m, csr=\\E[%p1%d;%p2%dr,\n"
                                       "\tind=^J, civis=\\E[?25l, cnorm=\\E[?25h,\n";
  std::string tic = "tic -o '" + dir.path() + "' '" + dir.file("source") + "' >/dev/null 2>&1";
  return std::system(tic.c_str()) == 0 && ::setenv("TERMINFO", dir.path().c_str(), 1) == 0;
}

// One writer through terminals whose cursor motions differ (padded, numbers
// as characters, as decimals) and through sizes whose positions would fall
// on each other's places in a table kept by row and column.
TEST(FrameWriter, EveryCursorMotionIsTheCurrentTerminalsForThatPosition) {
  testing_support::ScratchDir dir;
  CharacterMotionTerminal chars(dir);
  ASSERT_TRUE(chars.ok());
  Glyphs glyphs;
  FrameWriter writer;
  struct Frame {
    const char* term;
    int rows, cols, row, col;
  } const frames[] = {
      {"xterm-256color", 25, 80, 3, 7},  {"xterm-256color", 25, 80, 3, 7},  {"xterm-256color", 25, 80, 24, 79},
      {"tapwriter-chars", 25, 80, 3, 7}, {"tapwriter-chars", 25, 80, 24, 79},          {"vt100", 25, 80, 3, 7},
      {"vt100", 25, 80, 0, 0},           {"vt100", 40, 132, 1, 115},        {"vt100", 40, 132, 39, 131},
      {"vt100", 24, 80, 3, 7},           {"vt100", 24, 80, 1, 115 - 80},    {"linux", 300, 1000, 299, 999},
      {"linux", 300, 1000, 299, 999},    {"linux", 25, 80, 12, 40},         {"xterm-256color", 25, 80, 12, 40},
  };
  const char* current = nullptr;
  std::unique_ptr<Described> term;
  for (const Frame& f : frames) {
    SCOPED_TRACE(std::string(f.term) + " " + std::to_string(f.rows) + "x" + std::to_string(f.cols) + " at " +
                 std::to_string(f.row) + "," + std::to_string(f.col));
    if (!current || std::strcmp(current, f.term) != 0) {
      term.reset();
      term = std::make_unique<Described>(f.term);
      ASSERT_TRUE(term->ok());
      ASSERT_TRUE(writer.start(hosted::Palette::mono, glyphs.g));
      current = f.term;
    }
    writer.begin(f.rows, f.cols);
    writer.run(f.row, f.col, ONE_CELL, 1);
    std::string want = motion(f.row, f.col);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(writer.bytes().substr(0, want.size()), want);
    EXPECT_NE(writer.bytes().find('A', want.size()), std::string::npos);
  }
}

// A run sends each cell's glyph, in order, however long the run and its
// glyphs: all cells here in one attribute, so that nothing but the glyphs
// follows the motion and the rendition.
TEST(FrameWriter, ARunSendsEveryCellsGlyphInOrder) {
  Described term("xterm");
  ASSERT_TRUE(term.ok());
  Glyphs glyphs;
  glyphs.g[uint8_t{'Z'}].bytes = "<long glyph>";  // longer than any UTF-8 character
  FrameWriter writer;
  ASSERT_TRUE(writer.start(hosted::Palette::mono, glyphs.g));
  struct Run {
    std::string codes;
    std::string sent;
  } const runs[] = {
      {"A", "A"},
      {"AZB", "A<long glyph>B"},
      {std::string(100, '\xDB'), [] {  // full blocks, three bytes each: past any buffer of a row
         std::string s;
         for (int k = 0; k < 100; ++k) s += "\u2588";
         return s;
       }()},
      {std::string(90, 'x') + "Z" + std::string(90, 'y'), std::string(90, 'x') + "<long glyph>" + std::string(90, 'y')},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.sent.substr(0, 20));
    std::vector<uint8_t> cells;
    for (char c : r.codes) {
      cells.push_back(static_cast<uint8_t>(c));
      cells.push_back(0x07);
    }
    writer.begin(25, 200);
    writer.run(2, 3, cells.data(), static_cast<int>(r.codes.size()));
    EXPECT_EQ(writer.bytes(), motion(2, 3) + described("sgr0") + r.sent);
  }
}

// A scrolled region is set for its rows and the whole screen is the region
// again when the frame ends, on the terminal's rows at that frame.
TEST(FrameWriter, ScrollRegionsAreSetAndResetForTheRowsOfTheirFrame) {
  Glyphs glyphs;
  FrameWriter writer;
  struct Frame {
    int rows, top, bottom;
  } const frames[] = {{25, 1, 14}, {25, 1, 14}, {25, 0, 24}, {40, 0, 39}, {40, 1, 14}, {25, 1, 14}, {24, 3, 20}};
  for (const char* name : {"xterm", "vt100", "screen"}) {
    Described term(name);
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(writer.start(hosted::Palette::mono, glyphs.g));
    ASSERT_TRUE(writer.can_scroll());
    for (const Frame& f : frames) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(f.rows) + " rows, " + std::to_string(f.top) + " to " +
                   std::to_string(f.bottom));
      writer.begin(f.rows, 80);
      writer.scroll_up(f.top, f.bottom, 1);
      writer.finish(false, 0, 0);
      std::string set = region(f.top, f.bottom) + motion(f.bottom, 0);
      std::string reset = region(0, f.rows - 1);
      std::string_view bytes = writer.bytes();
      EXPECT_EQ(bytes.substr(0, set.size()), set);
      EXPECT_NE(bytes.find(reset, set.size()), std::string::npos);
    }
  }
}

// Characters in an attribute that hides them (no colours: 0x00 and 0x88)
// are sent as blanks, line-drawing ones too, and show again once the
// attribute shows them.
TEST(FrameWriter, HiddenCharactersAreSentAsBlanks) {
  Described term("xterm");
  ASSERT_TRUE(term.ok());
  hosted::TerminalGlyph g[256];
  hosted::make_terminal_glyphs(false, described("acsc"), g);  // 0xC4 through the line-drawing set
  ASSERT_TRUE(g[0xC4].line_drawing);
  FrameWriter writer;
  ASSERT_TRUE(writer.start(hosted::Palette::mono, g));
  const uint8_t cells[] = {'a', 0x00, 0xC4, 0x00, 'b', 0x88, 'c', 0x07};
  writer.begin(25, 80);
  writer.run(1, 0, cells, 4);
  std::string bytes(writer.bytes());
  EXPECT_EQ(bytes.find_first_of("ab"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find(described("smacs")), std::string::npos) << bytes;
  EXPECT_EQ(bytes.back(), 'c');
  EXPECT_NE(bytes.find("  "), std::string::npos) << bytes;
}

// Each change of rendition in a run is the one a writer makes the first
// time it meets that pair of attributes, however often the run changes
// among them afterwards (changes made once are kept and copied again):
// the attributes here turn parts on and off, change colours only, hide
// their characters, and include pairs kept in the same place.
TEST(FrameWriter, ChangesOfRenditionAreTheSameMadeOrKept) {
  Glyphs glyphs;
  const uint8_t sequence[] = {0x07, 0x1F, 0x9F, 0x1F, 0x70, 0x07, 0x00, 0x43, 0x01, 0x00, 0x43, 0x01,
                              0x8E, 0x0E, 0x11, 0x07, 0xF0, 0x09, 0x07, 0x1F, 0x9F, 0x00, 0x43, 0x01};
  auto cells_of = [](std::initializer_list<uint8_t> attributes) {
    std::vector<uint8_t> cells;
    for (uint8_t a : attributes) {
      cells.push_back('x');
      cells.push_back(a);
    }
    return cells;
  };
  for (const char* name : {"xterm", "xterm-256color", "linux", "vt100"}) {
    for (hosted::Palette palette : {hosted::Palette::sixteen, hosted::Palette::eight, hosted::Palette::mono}) {
      SCOPED_TRACE(std::string(name) + " palette " + std::to_string(static_cast<int>(palette)));
      Described term(name);
      ASSERT_TRUE(term.ok());
      if (palette != hosted::Palette::mono && !described("setaf")) continue;
      // Each change as a fresh writer makes it: the bytes between the two
      // cells of a run of two.
      auto fresh_run = [&](std::initializer_list<uint8_t> attributes) {
        FrameWriter fresh;
        EXPECT_TRUE(fresh.start(palette, glyphs.g));
        fresh.begin(25, 80);
        std::vector<uint8_t> cells = cells_of(attributes);
        fresh.run(0, 0, cells.data(), static_cast<int>(attributes.size()));
        return std::string(fresh.bytes());
      };
      std::string want = fresh_run({sequence[0]});
      for (size_t k = 1; k < sizeof sequence; ++k) {
        std::string one = fresh_run({sequence[k - 1]});
        std::string two = fresh_run({sequence[k - 1], sequence[k]});
        want += two.substr(one.size());
      }
      FrameWriter writer;
      ASSERT_TRUE(writer.start(palette, glyphs.g));
      std::vector<uint8_t> cells;
      for (uint8_t a : sequence) {
        cells.push_back('x');
        cells.push_back(a);
      }
      for (int pass = 0; pass < 2; ++pass) {
        writer.begin(25, 80);
        writer.run(0, 0, cells.data(), static_cast<int>(sizeof sequence));
        EXPECT_EQ(writer.bytes(), want) << "pass " << pass;
      }
    }
  }
}

}  // namespace
