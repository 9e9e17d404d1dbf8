// The chooser: which files the directory search lists and in what order, the
// texts of its rows, and how the selection and the window move.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/screen.h"
#include "terminal/console_state.h"
#include "platform/dir_search.h"
#include "tests/support/pc_keys.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/file_list.h"
#include "viewer/file_chooser.h"
#include "viewer/viewer_config.h"

using namespace viewer;

using viewer_testing::ViewerTest;

namespace {

using namespace testing_support::pc_keys;

using viewer_testing::set_mtime;


// The names of the directory in the order it holds them.
std::vector<std::string> directory_order() {
  std::vector<std::string> names;
  DIR* d = opendir(".");
  // readdir gives the entries unsorted, and the tests compare the chooser's rows with this order.
  // Skipping names with a leading dot drops "." and ".." as well as hidden files.
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  return names;
}

// Holds one list for the whole test. A test that calls choose() again frees the list first, since
// choose() builds into the same list_; TearDown frees the last one.
class Chooser : public ViewerTest {
 protected:
  void TearDown() override {
    free_file_list(&list_);
    ViewerTest::TearDown();
  }
  // The keys are queued before the chooser runs, so they must end with one that closes it, Esc or
  // Enter. Clearing the screen keeps rows of an earlier call from satisfying a later check.
  std::string choose(const std::string& keys) {
    hosted::push_keys(keys);
    clear_rows(0, 25);
    build_file_list(&list_, "*.TXT");
    char out[300];
    // With no terminator in the buffer beforehand, an empty result after Esc has to come from
    // choose_file itself.
    std::memset(out, 'x', sizeof out);
    choose_file(out, sizeof out, &list_);
    return out;
  }
  // A name starts at column 16 and has 13 columns, blank-padded when shorter and cut when longer.
  std::string row_name(int row) { return hosted::screen_row_text(row).substr(16, 13); }
  FileList list_{};
};

TEST_F(Chooser, ListsMatchingRegularFilesInDirectoryOrder) {
  // The last four must be left out: the wrong extension, a leading dot, no dot before TXT, and
  // text after the extension. The directory made below matches the pattern but is not a regular
  // file.
  for (const char* n : {"one.TXT", "TWO.txt", "three.Txt", "note.log", ".hidden.TXT", "TXT", "a.TXT.bak"})
    write_file(n, "x");
  ASSERT_EQ(mkdir("dir.TXT", 0755), 0);
  std::vector<std::string> expected;
  for (const std::string& n : directory_order())
    if (n == "one.TXT" || n == "TWO.txt" || n == "three.Txt") expected.push_back(n);
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(choose("\x1b"), "");
  EXPECT_EQ(list_.entry_count, 3);
  // Entry 0 is on row 1. Ten blanks are enough padding, as the shortest expected name has seven
  // characters and the field has 13.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(row_name(i + 1), (expected[i] + "          ").substr(0, 13));
  EXPECT_TRUE(viewer_testing::row_is_blank(4));
  // The highlight, 0x20, spans columns 15 to 61 of the selected row; the next row has the plain
  // 0x02 throughout.
  for (int col = 15; col <= 61; ++col) {
    EXPECT_EQ(hosted::screen_row_attr(1, col), 0x20) << col;
    EXPECT_EQ(hosted::screen_row_attr(2, col), 0x02) << col;
  }
  EXPECT_EQ(hosted::screen_row_text(23).substr(26, 21), "Choose a file to view");
  EXPECT_EQ(hosted::screen_row_text(24).substr(1, 22), "\x18\x19 Enter - Select file");
  EXPECT_EQ(hosted::screen_row_text(24).substr(68, 10), "ESC - Quit");
}

TEST_F(Chooser, ArrowsStopAtTheEndsAndEnterGivesTheHighlightedName) {
  for (const char* n : {"a.TXT", "b.TXT", "c.TXT"}) write_file(n, "x");
  std::vector<std::string> order = directory_order();
  EXPECT_EQ(choose(UP + "\r"), order[0]);
  free_file_list(&list_);
  // Four steps down in a list of three stop at index 2, which is row 3.
  EXPECT_EQ(choose(DOWN + DOWN + DOWN + DOWN + "\r"), order[2]);
  EXPECT_EQ(hosted::screen_row_attr(3, 15), 0x20);
  free_file_list(&list_);
  // Down, down, up leaves index 1; the letter and the two-byte key after it must not move the
  // selection. The explicit length 2 keeps the leading zero byte, which would otherwise end the
  // string.
  EXPECT_EQ(choose(DOWN + DOWN + UP + "q" + std::string("\0\x4F", 2) + "\r"), order[1]);
}

TEST_F(Chooser, WindowScrollsWhenTheSelectionLeavesItAtEitherEnd) {
  // Numbering from 100 makes each name exactly eight characters, F100.TXT to F129.TXT, so the
  // first eight columns of a row hold the whole name.
  for (int i = 0; i < 30; ++i) write_file("F" + std::to_string(100 + i) + ".TXT", "x");
  std::vector<std::string> order = directory_order();
  std::string downs;
  // 21 steps take the selection from index 0 to index 21, on row 22, the last row of the window,
  // without scrolling. One more selects index 22 and shifts the window by one: row 1 then shows
  // index 1 and row 22 shows index 22.
  for (int i = 0; i < 21; ++i) downs += DOWN;
  choose(downs + "\x1b");
  EXPECT_EQ(row_name(1).substr(0, 8), order[0]);
  EXPECT_EQ(hosted::screen_row_attr(22, 15), 0x20);
  free_file_list(&list_);
  EXPECT_EQ(choose(downs + DOWN + "\x1b"), "");
  EXPECT_EQ(row_name(1).substr(0, 8), order[1]);
  EXPECT_EQ(row_name(22).substr(0, 8), order[22]);
  EXPECT_EQ(hosted::screen_row_attr(22, 15), 0x20);
  EXPECT_EQ(hosted::screen_row_attr(21, 15), 0x02);
  free_file_list(&list_);
  // Back up to the top: the window follows one entry at a time.
  std::string ups;
  for (int i = 0; i < 22; ++i) ups += UP;
  EXPECT_EQ(choose(downs + DOWN + ups + "\r"), order[0]);
  EXPECT_EQ(row_name(1).substr(0, 8), order[0]);
}

TEST_F(Chooser, EmptyDirectoryOffersOnlyEsc) {
  // The name matches the pattern, but a directory is not listed, so the list is empty and the
  // bottom row names the pattern instead of offering Enter.
  ASSERT_EQ(mkdir("only.TXT", 0755), 0);
  EXPECT_EQ(choose("\r" + UP + DOWN + "\x1b"), "");
  EXPECT_EQ(hosted::screen_row_text(24).substr(1, 37), "No [*.TXT] files in current directory");
  EXPECT_EQ(hosted::screen_row_text(24).substr(68, 10), "ESC - Quit");
  EXPECT_EQ(hosted::screen_row_attr(24, 1), 0x02);
}

TEST_F(Chooser, LongNamesAreKeptWholeAndShownInThirteenColumns) {
  std::string name = std::string(120, 'k') + ".txt";
  write_file(name, "x");
  EXPECT_EQ(choose("\r"), name);
  EXPECT_EQ(row_name(1), std::string(13, 'k'));
  // A buffer too small for the name gets it cut, never overrun.
  free_file_list(&list_);
  hosted::push_keys("\r");
  build_file_list(&list_, "*.TXT");
  // Size 6 leaves room for five characters and the terminator. The old digits make a missing
  // terminator visible: the text would then read "kkkkk67".
  char small[8] = "1234567";
  choose_file(small, 6, &list_);
  EXPECT_STREQ(small, "kkkkk");
}

TEST_F(Chooser, RowShowsSizeDateAndTime) {
  write_file("S.TXT", std::string(12345, 'x'));
  // The second is even because the packed time counts in steps of two; an odd one would be shown
  // one lower.
  set_mtime("S.TXT", 2003, 1, 15, 9, 5, 8);
  choose("\x1b");
  EXPECT_EQ(hosted::screen_row_text(1).substr(15, 47), " S.TXT           12,345  01-15-03  09:05:08 am ");
}

struct SizeCase {
  int64_t size;
  const char* text;
};

TEST(RowTexts, SizesFitSevenColumns) {
  // 9999 has no comma and 12345 has one. From a million on, three digits are kept with a decimal
  // unit, cut and not rounded: 9999999 gives 9.99 MB, not 10.0 MB.
  const SizeCase cases[] = {{0, "0"},
                            {1234, "1234"},
                            {9999, "9999"},
                            {12345, "12,345"},
                            {999999, "999,999"},
                            {1000000, "1.00 MB"},
                            {9999999, "9.99 MB"},
                            {12345678, "12.3 MB"},
                            {999999999, "999 MB"},
                            {1234567890, "1.23 GB"},
                            {int64_t{5} * 1000 * 1000 * 1000 * 1000, "5.00 TB"},
                            {INT64_MAX, "9.22 EB"}};
  for (const SizeCase& c : cases) {
    char out[ROW_TEXT_SIZE];
    format_size(c.size, out);
    EXPECT_STREQ(out, c.text) << c.size;
    EXPECT_LE(std::strlen(out), 7u) << c.size;
  }
}

struct StampCase {
  int year, month, day, hour, minute, second;
  const char* date;
  const char* time;
};

TEST(RowTexts, DatesAndTimesOfTheLastWrite) {
  // Noon stays 12 pm and 13:00 becomes 01 pm, but half past midnight shows hour 00, not 12. Second
  // 59 is stored as 29 steps of two and comes back as 58. The packed date cannot go below 1980, so
  // a 1975 stamp becomes the first moment of that year.
  const StampCase cases[] = {
      {1996, 12, 1, 12, 0, 0, "12-01-96", "12:00:00 pm"},
      {2000, 2, 29, 0, 30, 0, "02-29-00", "00:30:00 am"},
      {2024, 7, 4, 12, 15, 30, "07-04-24", "12:15:30 pm"},
      {2024, 7, 4, 12, 59, 58, "07-04-24", "12:59:58 pm"},
      {2024, 7, 4, 13, 0, 0, "07-04-24", "01:00:00 pm"},
      {2024, 7, 4, 23, 59, 59, "07-04-24", "11:59:58 pm"},
      {1975, 6, 1, 10, 0, 0, "01-01-80", "00:00:00 am"},
  };
  for (const StampCase& c : cases) {
    uint16_t date = 0, time = 0;
    pack_dos_time(c.year, c.month, c.day, c.hour, c.minute, c.second, &date, &time);
    char d[ROW_TEXT_SIZE], t[ROW_TEXT_SIZE];
    format_date(date, d);
    format_time(time, t);
    EXPECT_STREQ(d, c.date) << c.year;
    EXPECT_STREQ(t, c.time) << c.year;
  }
}

TEST_F(Chooser, DirectorySearchReportsLocalTimeOfTheLastWrite) {
  write_file("a.TXT", "");
  set_mtime("a.TXT", 2000, 3, 4, 12, 0, 0);
  write_file("old.TXT", "");
  set_mtime("old.TXT", 1975, 3, 4, 5, 6, 7);
  for (const char* name : {"a.TXT", "old.TXT"}) {
    FindData found;
    ASSERT_EQ(find_first(name, 0, &found), 0);
    bool old = std::strcmp(name, "old.TXT") == 0;
    // The date word holds the years since 1980 from bit 9, the month from bit 5 and the day below:
    // March 4, 2000 is 20, 3, 4. The 1975 file gets January 1, 1980, and its time of day is
    // dropped to 0 too.
    EXPECT_EQ(found.date, old ? (0 << 9 | 1 << 5 | 1) : (20 << 9 | 3 << 5 | 4)) << name;
    EXPECT_EQ(found.time, old ? 0 : 12 << 11) << name;
    EXPECT_EQ(found.size, 0u);
    // A name without wildcards matches once, so the second step fails, and that failure must also
    // leave the handle null.
    EXPECT_NE(find_next(&found), 0);
    EXPECT_EQ(found.handle, nullptr);
  }
}

TEST_F(Chooser, WildcardsMatchWithoutRegardToCase) {
  for (const char* n : {"cap1.txt", "CAP22.TXT", "cap.dat", "README"}) write_file(n, "");
  // "CAP?.TXT" takes cap1.txt but not CAP22.TXT, as the question mark stands for one character.
  // "*.*" counts README too, although it has no dot, and "*.t" finds nothing because a pattern
  // must cover the name to its end.
  struct {
    const char* pattern;
    int count;
  } cases[] = {{"*.TXT", 2}, {"CAP?.TXT", 1}, {"*.*", 4}, {"*", 4}, {"cap*", 3}, {"*.t", 0}, {"README", 1}};
  for (const auto& c : cases) {
    FindData found;
    int count = 0;
    // A nonzero status ends the count, whether the first search finds nothing or a later step runs
    // out of names.
    for (int status = find_first(c.pattern, 0, &found); status == 0; status = find_next(&found)) ++count;
    EXPECT_EQ(count, c.count) << c.pattern;
  }
}

}  // namespace
