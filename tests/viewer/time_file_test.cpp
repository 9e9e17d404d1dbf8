// Reading the lines of a time file and the texts typed into the search form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/time_file.h"
#include "tests/viewer/viewer_fixture.h"

#include "viewer/capture_search.h"
#include "viewer/time_file.h"

using namespace viewer;

namespace {

TEST(TimeFile, RecordsAreReadAndDamagedLinesRefused) {
  struct LineCase {
    const char* line;
    bool record;
    uint64_t offset;
    int64_t micros;
  };
  const LineCase cases[] = {
      {"0 1772366400.000000", true, 0, 1772366400000000},
      {"123456789012 1.000001\r", true, 123456789012, 1000001},
      {"7\t\t99.500000  ", true, 7, 99500000},
      {"# 0 1.000000", false, 0, 0},
      {"", false, 0, 0},
      {"12 1772366400.00000", false, 0, 0},     // five fraction digits
      {"12 1772366400.0000000", false, 0, 0},   // seven
      {"12 1772366400", false, 0, 0},
      {"12 -1.000000", false, 0, 0},
      {"12  .000000", false, 0, 0},
      {"121.000000", false, 0, 0},              // no gap
      {"x 1.000000", false, 0, 0},
      {"12 1.000000 trailing", false, 0, 0},
      {"99999999999999999999999 1.000000", false, 0, 0},
      {"1 99999999999999999999.000000", false, 0, 0},
      {"1 253402300800.000000", false, 0, 0},   // after the year 9999
  };
  for (const LineCase& c : cases) {
    uint64_t offset = 0;
    int64_t micros = 0;
    std::string text = c.line;
    EXPECT_EQ(parse_time_line(text.data(), text.size(), &offset, &micros), c.record) << c.line;
    if (c.record) {
      EXPECT_EQ(offset, c.offset) << c.line;
      EXPECT_EQ(micros, c.micros) << c.line;
    }
  }
}

// What the monitor writes into a time file is what the viewer reads back:
// its records give their offsets and times, its first line is a comment.
TEST(TimeFile, TheMonitorsLinesReadBack) {
  char text[128];
  size_t n = time_header("CAPMRG.TXT", "tapline", "1.0", 1772366400123456u, text, sizeof text);
  uint64_t offset = 0;
  int64_t micros = 0;
  EXPECT_FALSE(parse_time_line(text, n - 1, &offset, &micros)) << text;
  for (uint64_t at : {uint64_t{0}, uint64_t{125}, uint64_t{0x123456789}})
    for (uint64_t us : {uint64_t{0}, uint64_t{1772366400000001}, uint64_t{1772366459999999}}) {
      n = time_record(at, us, text, sizeof text);
      ASSERT_GT(n, 0u);
      ASSERT_EQ(text[n - 1], '\n');
      ASSERT_TRUE(parse_time_line(text, n - 1, &offset, &micros)) << text;
      EXPECT_EQ(offset, at);
      EXPECT_EQ(micros, static_cast<int64_t>(us));
    }
}

TEST(SearchText, EscapesAndHexBytesGiveTheirBytes) {
  struct TextCase {
    const char* text;
    std::string bytes;
  };
  const TextCase cases[] = {
      {"abc", "abc"},
      {"%0D%0A", "\r\n"},
      {"^M^J", "\r\n"},
      {"%00x", std::string("\0x", 2)},
      {"50%", "50%"},
      {"%zz", "%zz"},
      {"#0d 0A ff", "\r\n\xff"},
      {"#0", ""},
      {"#0G", ""},
      {"", ""},
  };
  for (const TextCase& c : cases) {
    uint8_t out[LONGEST_PATTERN];
    size_t n = parse_search_text(c.text, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes) << c.text;
  }
  uint8_t out[LONGEST_PATTERN];
  EXPECT_EQ(parse_search_text(std::string(LONGEST_PATTERN + 1, 'a').c_str(), out), 0u);
}

}  // namespace

namespace {

using viewer_testing::ViewerTest;

// Matches placed around the 1 MB blocks the search reads, found forwards
// and backwards one after the other, none twice and none left out.
TEST_F(ViewerTest, SearchFindsEveryMatchAcrossItsReadBlocks) {
  const size_t block = size_t{1} << 20;
  std::string data(3 * block + 100, '.');
  const std::string needle = "\r\nAB";
  std::vector<uint64_t> at = {0, 5, block - 3, block + 10, 2 * block - 1, 2 * block + 3, 3 * block + 96};
  for (uint64_t a : at) data.replace(a, needle.size(), needle);
  write_file("S.TXT", data);
  ASSERT_EQ(load("S.TXT"), 0);
  uint8_t pattern[LONGEST_PATTERN];
  size_t n = parse_search_text("^M%0AAB", pattern);
  std::vector<uint64_t> forward, backward;
  uint64_t found, from = UINT64_MAX;
  while (find_forward(&store_, pattern, n, from, &found)) forward.push_back(from = found);
  from = UINT64_MAX;
  while (find_backward(&store_, pattern, n, from, &found)) backward.insert(backward.begin(), from = found);
  EXPECT_EQ(forward, at);
  EXPECT_EQ(backward, at);
}

}  // namespace
