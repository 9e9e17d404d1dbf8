// Loading captures into the line store: how bytes become coloured cells and
// lines, the pairing with the tag file, moving the view and drawing it, and
// what a load does when names, files or memory fail it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/mnemonics.h"
#include "common/screen.h"
#include "terminal/console_state.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/capture_loader.h"
#include "viewer/viewer_config.h"

using namespace viewer;

using viewer_testing::counters;
using viewer_testing::line_text;
using viewer_testing::nth_line;
using viewer_testing::printable_cell;
using viewer_testing::row_is_blank;
using viewer_testing::ViewerTest;
using viewer_testing::all_lines;

namespace {

struct LayoutCase {
  const char* what;
  std::string data;
  int lines;
  std::string first;   // text of line 1
  std::string second;  // text of line 2, when there is one
};

class LineLayout : public ViewerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LineLayout, BytesFillLinesOfEightyCells) {
  const LayoutCase& c = GetParam();
  write_file("CAP.TXT", c.data);
  ASSERT_EQ(load("CAP.TXT"), 0);
  EXPECT_EQ(store_.line_count, c.lines);
  EXPECT_EQ(line_text(nth_line(store_, 1)), c.first);
  if (c.lines > 1) {
    EXPECT_EQ(line_text(nth_line(store_, 2)), c.second);
  }
  std::vector<TextLine> lines = all_lines(store_);
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].used, 80);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineLayout,
    ::testing::Values(
        LayoutCase{"empty", "", 1, "", ""},
        LayoutCase{"eighty", std::string(80, 'a'), 1, std::string(80, 'a'), ""},
        LayoutCase{"eighty_one", std::string(80, 'a') + "b", 2, std::string(80, 'a'), "b"},
        LayoutCase{"mnemonic_split", std::string(78, 'x') + "\r", 2, std::string(78, 'x') + "[C", "R]"},
        LayoutCase{"crlf_keeps_line", "ab\r\ncd", 1, "ab[CR][LF]cd", ""},
        LayoutCase{"high_and_edges", std::string("\x7f\x80 ~\x1f\xff", 6), 1, "{7F}{80} ~[US]{FF}", ""}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.what); });

TEST_F(ViewerTest, EmptyCaptureDrawsBlankRowsAndCountersOneAndOne) {
  write_file("CAP.TXT", "");
  ASSERT_EQ(load("CAP.TXT"), 0);
  draw_lines(&store_);
  for (int row = 1; row <= 22; ++row) EXPECT_TRUE(row_is_blank(row)) << row;
  EXPECT_EQ(counters(), "    1     1");
  EXPECT_EQ(hosted::screen_row_attr(23, 1), 0x31);
}

TEST_F(ViewerTest, PrintableBytesTakeColor1AndMnemonicsColor2OfTheirPort) {
  viewer_config.color1[0] = 0x0E;
  // Tags: port 2, an out-of-range digit, a letter, port 3 for a mnemonic, port 1.
  write_file("CAP.TXT", std::string("ABC\x80", 4) + "D");
  write_file("CAP.MRG", "24x31");
  ASSERT_EQ(load("CAP.TXT"), 0);
  TextLine l = nth_line(store_, 1);
  ASSERT_EQ(line_text(l), "ABC{80}D");
  EXPECT_EQ(l.cells[0] >> 8, 0x06);  // color1 of port 2
  EXPECT_EQ(l.cells[1] >> 8, 0x0E);  // '4': port 0
  EXPECT_EQ(l.cells[2] >> 8, 0x0E);  // 'x': port 0
  for (int i = 3; i < 7; ++i) EXPECT_EQ(l.cells[i] >> 8, 0x21) << i;  // color2 of port 3
  EXPECT_EQ(l.cells[7] >> 8, 0x03);  // color1 of port 1
}

TEST_F(ViewerTest, WithoutTagFileEveryByteIsPortZero) {
  write_file("CAP.TXT", std::string("a\x7f", 2));
  ASSERT_EQ(load("CAP.TXT"), 0);
  EXPECT_EQ(nth_line(store_, 1).cells[0], 0x0261);
  EXPECT_EQ(nth_line(store_, 1).cells[1], 0x047B);
}

struct PairingCase {
  int data_bytes;
  int tag_bytes;
  bool error_shown;
  int tagged;  // bytes that keep the colour of their tag
};

// The pairing as chunk-by-chunk reads of 125 bytes decide it: how many bytes
// keep their tags, and whether the mismatch is reported.
PairingCase chunk_by_chunk(int data_bytes, int tag_bytes) {
  int pos = 0, tagged = 0;
  bool tags = true, error = false;
  for (;;) {
    int n = std::min(125, data_bytes - pos);
    if (tags && std::min(125, std::max(0, tag_bytes - pos)) != n) tags = false, error = true;
    if (tags) tagged += n;
    pos += n;
    if (n < 125) break;
  }
  return PairingCase{data_bytes, tag_bytes, error, tagged};
}

class TagPairing : public ViewerTest, public ::testing::WithParamInterface<PairingCase> {};

TEST_P(TagPairing, ChunksOfDifferentLengthEndTheColouring) {
  const PairingCase& given = GetParam();
  PairingCase c = given.tagged < 0 ? chunk_by_chunk(given.data_bytes, given.tag_bytes) : given;
  put_text(23 * 80, 0x31, std::string(80, ' ').c_str());
  write_file("CAP.TXT", std::string(static_cast<size_t>(c.data_bytes), 'z'));
  write_file("CAP.MRG", std::string(static_cast<size_t>(c.tag_bytes), '1'));
  ASSERT_EQ(load("CAP.TXT"), 0);
  std::string row = hosted::screen_row_text(23);
  if (c.error_shown) {
    EXPECT_EQ(row.substr(0, 16), "Merge File Error");
    EXPECT_EQ(hosted::screen_row_attr(23, 0), 0x07);
  } else {
    EXPECT_EQ(row.substr(0, 16), std::string(16, ' '));
  }
  int k = 0;
  for (const TextLine& l : all_lines(store_))
    for (int i = 0; i < l.used; ++i, ++k) ASSERT_EQ(l.cells[i] >> 8, k < c.tagged ? 0x03 : 0x02) << "byte " << k;
  EXPECT_EQ(k, c.data_bytes);
}

// The first five are the plain cases; the rest, against the chunk-by-chunk
// rule, sit around multiples of 125 and of the loader's larger reads.
INSTANTIATE_TEST_SUITE_P(Cases, TagPairing,
                         ::testing::Values(PairingCase{300, 200, true, 125}, PairingCase{250, 260, true, 250},
                                           PairingCase{250, 250, false, 250}, PairingCase{300, 0, true, 0},
                                           PairingCase{125, 126, true, 125}, PairingCase{64000, 64010, false, -1},
                                           PairingCase{64000, 64000, false, -1},
                                           PairingCase{64000 + 300, 64000 + 200, false, -1},
                                           PairingCase{128005, 64000, false, -1},
                                           PairingCase{64124, 64126, false, -1},
                                           PairingCase{64126, 63999, false, -1},
                                           PairingCase{130000, 130000, false, -1}));

// A capture of n lines, each starting with its 1-based number.
std::string numbered_lines(int n) {
  std::string data;
  for (int i = 1; i <= n; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "%05d", i);
    data += head + std::string(75, '.');
  }
  return data;
}

int row_line_number(int row) { return std::atoi(hosted::screen_row_text(row).substr(0, 5).c_str()); }

struct MoveCase {
  const char* what;
  int lines;
  void (*move)(LineStore*);
  int top;         // view_top_no afterwards, and the line on row 1
  int last_row;    // the last row that shows a line; rows below are blank
};

class Moving : public ViewerTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Moving, ViewTopAndRowsFollowTheMove) {
  const MoveCase& c = GetParam();
  write_file("CAP.TXT", numbered_lines(c.lines));
  ASSERT_EQ(load("CAP.TXT"), 0);
  c.move(&store_);
  draw_lines(&store_);
  EXPECT_EQ(store_.view_top_no, c.top);
  for (int row = 1; row <= c.last_row; ++row) EXPECT_EQ(row_line_number(row), c.top + row - 1) << row;
  for (int row = c.last_row + 1; row <= 22; ++row) EXPECT_TRUE(row_is_blank(row)) << row;
  char expect[16];
  std::snprintf(expect, sizeof expect, "%5d %5d", c.top, c.lines);
  EXPECT_EQ(counters(), expect);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Moving,
    ::testing::Values(
        MoveCase{"end_of_100", 100, [](LineStore* s) { jump_to(s, -1); }, 80, 21},
        MoveCase{"end_of_15", 15, [](LineStore* s) { jump_to(s, -1); }, 1, 15},
        MoveCase{"page_down_30", 30, [](LineStore* s) { scroll_forward(s, 22); }, 23, 8},
        MoveCase{"page_down_50", 50, [](LineStore* s) { scroll_forward(s, 22); }, 23, 22},
        MoveCase{"back_at_first", 30, [](LineStore* s) { scroll_back(s, 1); }, 1, 22},
        MoveCase{"forward_at_last", 30,
                 [](LineStore* s) {
                   scroll_forward(s, 1000);
                   scroll_forward(s, 1);
                 },
                 30, 1},
        MoveCase{"home_after_end", 100,
                 [](LineStore* s) {
                   jump_to(s, -1);
                   scroll_back(s, 3);
                   jump_to(s, 0);
                 },
                 1, 22},
        MoveCase{"other_jump_does_nothing", 100,
                 [](LineStore* s) {
                   scroll_forward(s, 5);
                   jump_to(s, 7);
                 },
                 6, 22}),
    [](const ::testing::TestParamInfo<MoveCase>& i) { return std::string(i.param.what); });

TEST_F(ViewerTest, EmptyStoreDrawsBlankAndIgnoresEveryMove) {
  for (int c = 0; c < 2000; ++c) video_base[c] = 0x1F41;
  scroll_back(&store_, 1);
  scroll_forward(&store_, 22);
  jump_to(&store_, -1);
  jump_to(&store_, 0);
  draw_lines(&store_);
  for (int row = 1; row <= 22; ++row) EXPECT_TRUE(row_is_blank(row)) << row;
  EXPECT_EQ(counters(), "    0     0");
  TextLine line;
  EXPECT_EQ(build_lines(&store_, 1, 1, &line), 0);
  free_lines(&store_);
}

TEST_F(ViewerTest, NoRoomForTheFirstLineLeavesTheStoreEmpty) {
  hosted::console().owns_terminal = true;
  line_memory_budget = 4;  // not one index mark
  write_file("CAP.TXT", "abc");
  EXPECT_EQ(load("CAP.TXT"), 1);
  EXPECT_FALSE(store_.loaded);
  EXPECT_EQ(store_.line_count, 0);
  EXPECT_EQ(hosted::console().held_output, "Could not allocate text head\r\n");
}

TEST_F(ViewerTest, MemoryBudgetStopsTheLoadAndKeepsWhatWasLoaded) {
  // Room for two index marks: lines 1 to 256.
  line_memory_budget = 2 * sizeof(uint64_t);
  write_file("CAP.TXT", numbered_lines(300));
  EXPECT_EQ(load("CAP.TXT"), 0);
  EXPECT_EQ(store_.line_count, 2 * MARK_LINES);
  EXPECT_EQ(nth_line(store_, 2 * MARK_LINES).used, 80);
  std::string row = hosted::screen_row_text(23);
  EXPECT_EQ(row.substr(0, 34), "Error adding characterfor new line");
  EXPECT_EQ(hosted::screen_row_attr(23, 0), 0x31);
  jump_to(&store_, -1);
  draw_lines(&store_);
  EXPECT_EQ(row_line_number(21), 2 * MARK_LINES);
  EXPECT_TRUE(row_is_blank(22));
}

// The hex view of a capture larger than 4 GB (a sparse file) shows offsets
// of ten digits, which do not wrap, and moves its pairs and characters two
// columns right; up to 4 GB they stay eight digits wide.
TEST_F(ViewerTest, HexOffsetsPastFourGigabytesDoNotWrap) {
  struct SizeCase {
    uint64_t size;
    uint64_t at;
    std::string start;  // the line of the byte at `at`, from its first cell
    int chars;          // the column of its characters
  };
  for (SizeCase c : {SizeCase{0x100000000u, 0xFFFFFFF0u, "FFFFFFF0  41 42 0D ", 60},
                     SizeCase{0x140000000u, 0x123456780u, "0123456780  41 42 0D ", 62}}) {
    int fd = open("BIG.TXT", O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "AB\r", 3, static_cast<off_t>(c.at)), 3);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.size)), 0);
    close(fd);
    ASSERT_EQ(begin_capture(&store_, "BIG.TXT", nullptr, 0), 0);  // the first lines only
    set_hex_view(&store_, true);
    EXPECT_EQ(static_cast<uint64_t>(store_.line_count), c.size / 16);
    TextLine line;
    ASSERT_EQ(build_lines(&store_, static_cast<int32_t>(c.at / 16 + 1), 1, &line), 1);
    std::string text = line_text(line);
    EXPECT_EQ(text.substr(0, c.start.size()), c.start) << c.size;
    EXPECT_EQ(text.substr(static_cast<size_t>(c.chars), 4), "AB..") << c.size;
    EXPECT_EQ(line.cells[c.chars] >> 8, viewer_config.color1[0] & 0xFF);
    free_lines(&store_);
  }
}

TEST_F(ViewerTest, ReloadDiscardsTheOldLines) {
  write_file("A.TXT", numbered_lines(40));
  write_file("B.TXT", "b");
  ASSERT_EQ(load("A.TXT"), 0);
  scroll_forward(&store_, 30);
  ASSERT_EQ(load("B.TXT"), 0);
  EXPECT_EQ(store_.line_count, 1);
  EXPECT_EQ(store_.view_top_no, 1);
  EXPECT_EQ(line_text(nth_line(store_, store_.view_top_no)), "b");
}

TEST_F(ViewerTest, FilesThatCannotBeOpenedGiveOneEmptyLine) {
  const std::string too_long(5000, 'n');
  for (const std::string& name : {std::string("MISSING.TXT"), too_long, std::string(300, 'q') + ".TXT"}) {
    EXPECT_EQ(load(name), 1) << name.size();
    EXPECT_EQ(store_.line_count, 1);
    EXPECT_EQ(nth_line(store_, 1).used, 0);
  }
}

TEST_F(ViewerTest, TagFileIsFoundBesideLongAndDottedDirectoryNames) {
  std::string base(250, 'L');
  write_file(base + ".TXT", "ab");
  write_file(base + ".MRG", "33");
  ASSERT_EQ(load(base + ".TXT"), 0);
  EXPECT_EQ(nth_line(store_, 1).cells[0] >> 8, 0x02);  // color1 of port 3
  ASSERT_EQ(mkdir("run.1", 0755), 0);
  write_file("run.1/CAP.TXT", "c");
  write_file("run.1/CAP.MRG", "2");
  write_file("run.MRG", "1");
  ASSERT_EQ(load("run.1/CAP.TXT"), 0);
  EXPECT_EQ(nth_line(store_, 1).cells[0] >> 8, 0x06);  // color1 of port 2
}

}  // namespace

namespace {

// Every byte's cells, one after the other, as the rules give them byte by byte.
std::vector<uint16_t> expected_cells(const std::string& data, const std::string& tags) {
  std::vector<uint16_t> cells;
  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(data[i]);
    int port = i < tags.size() && tags[i] >= '0' && tags[i] <= '3' ? tags[i] - '0' : 0;
    const char* text = byte_mnemonic(b);
    if (text == nullptr) {
      cells.push_back(static_cast<uint16_t>((viewer_config.color1[port] & 0xFF) << 8 | b));
    } else {
      for (; *text; ++text)
        cells.push_back(static_cast<uint16_t>((viewer_config.color2[port] & 0xFF) << 8 | static_cast<uint8_t>(*text)));
    }
  }
  return cells;
}

struct Mix {
  const char* what;
  int printable_percent;  // of the data bytes
  int run;                // longest run of bytes from one port
  bool bad_tags;          // some tags outside '0' to '3'
};

class LargeLoads : public ViewerTest, public ::testing::WithParamInterface<Mix> {};

// Large mixed captures, whose fast paths (many bytes at a time) must give
// exactly the cells and lines of the byte-by-byte rules.
TEST_P(LargeLoads, MatchTheByteByByteRules) {
  const Mix& m = GetParam();
  std::mt19937 rng(42);
  std::string data, tags;
  while (data.size() < 200000) {
    char port = static_cast<char>('0' + rng() % 4);
    int run = 1 + static_cast<int>(rng() % static_cast<unsigned>(m.run));
    for (int k = 0; k < run; ++k) {
      bool printable = static_cast<int>(rng() % 100) < m.printable_percent;
      data += printable ? static_cast<char>(0x20 + rng() % 95) : static_cast<char>(rng() % 2 ? '\r' : rng() % 256);
      tags += m.bad_tags && rng() % 7 == 0 ? static_cast<char>("45x/"[rng() % 4]) : port;
    }
  }
  viewer_config.color1[1] = 0x1E;
  viewer_config.color1[3] = 0x5A;
  viewer_config.color2[2] = 0x4F;
  write_file("MIX.TXT", data);
  write_file("MIX.MRG", tags);
  ASSERT_EQ(load("MIX.TXT"), 0);
  std::vector<uint16_t> want = expected_cells(data, tags);
  size_t k = 0;
  int lines = 0;
  std::vector<TextLine> all = all_lines(store_);
  for (const TextLine& l : all) {
    ++lines;
    if (lines < static_cast<int>(all.size())) {
      ASSERT_EQ(l.used, 80) << "line " << lines;
    }
    for (int c = 0; c < l.used; ++c, ++k) ASSERT_EQ(l.cells[c], want[k]) << "cell " << k;
  }
  EXPECT_EQ(k, want.size());
  EXPECT_EQ(lines, store_.line_count);
  EXPECT_EQ(static_cast<size_t>(lines), (want.size() + 79) / 80);
}

INSTANTIATE_TEST_SUITE_P(Cases, LargeLoads,
                         ::testing::Values(Mix{"text", 97, 60, false}, Mix{"all_printable", 100, 300, false},
                                           Mix{"binary", 37, 8, false}, Mix{"interleaved", 90, 1, true},
                                           Mix{"sparse_text", 70, 20, true}),
                         [](const ::testing::TestParamInfo<Mix>& i) { return std::string(i.param.what); });

}  // namespace
