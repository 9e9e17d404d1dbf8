// The viewer tests' fixture and helpers.
#include "tests/viewer/viewer_fixture.h"

#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "terminal/console_state.h"
#include "tests/support/fresh_machine.h"
#include "viewer/capture_loader.h"
#include "viewer/viewer_config.h"

using namespace viewer;

namespace viewer_testing {

// Saves the current directory before moving to the scratch one, so the relative names given to
// write_file() and load() land there and TearDown() can go back.
void ViewerTest::SetUp() {
  testing_support::fresh_machine();
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  old_cwd_ = cwd;
  dir_ = scratch_.path();
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  set_viewer_defaults();
  viewer_config.reserved = 0;
  set_store_empty(&store_);
  line_memory_budget = 0;
}

void ViewerTest::TearDown() {
  free_lines(&store_);
  line_memory_budget = 0;
  // Empty when SetUp() stopped before it had a directory to return to.
  if (!old_cwd_.empty()) {
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
  }
}

void ViewerTest::write_file(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << name;
}

int ViewerTest::load(const std::string& name) { return load_capture(&store_, name.c_str()); }

std::string line_text(const TextLine& line) {
  std::string text;
  // The low byte of a cell is the character; the high byte is its colour attribute.
  for (int i = 0; i < line.used; ++i) text += static_cast<char>(line.cells[i] & 0xFF);
  return text;
}

TextLine nth_line(const LineStore& store, int n) {
  TextLine line{};
  if (build_lines(&store, n, 1, &line) != 1) line.used = 0;
  return line;
}

std::vector<TextLine> all_lines(const LineStore& store) {
  // Filled in batches of 1000: 2500 lines take calls from 1, 1001 and 2001, written at indexes 0,
  // 1000 and 2000. The last call may ask for more lines than remain, so build_lines() must stop at
  // the store's end.
  std::vector<TextLine> lines(static_cast<size_t>(store.line_count));
  for (int32_t first = 1; first <= store.line_count; first += 1000)
    build_lines(&store, first, 1000, lines.data() + first - 1);
  return lines;
}

uint16_t printable_cell(const LineStore& store, int k) {
  TextLine line = nth_line(store, k / LINE_CELLS + 1);
  return k % LINE_CELLS < line.used ? line.cells[k % LINE_CELLS] : 0;
}

std::string counters() { return hosted::screen_row_text(23).substr(1, 11); }

void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 lets mktime() decide whether daylight saving applies on that date.
  t.tm_isdst = -1;
  time_t when = mktime(&t);
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

bool row_is_blank(int row) {
  for (int col = 0; col < 80; ++col)
    if (hosted::screen_cell(row * 80 + col) != 0x0720) return false;
  return true;
}

}  // namespace viewer_testing
