// A fresh machine in a fresh empty working directory for each viewer test,
// with helpers to write capture files and read the viewer's screen and store.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/line_store.h"
#include "tests/support/scratch_dir.h"

namespace viewer_testing {

using viewer::LineStore;
using viewer::TextLine;

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file in the test's directory.
  void write_file(const std::string& name, const std::string& bytes);
  // Loads into the fixture's store.
  int load(const std::string& name);

  testing_support::ScratchDir scratch_;
  std::string dir_;
  std::string old_cwd_;
  LineStore store_{};
};

// The characters of a line, one per cell.
std::string line_text(const TextLine& line);
// The line at 1-based position n, rebuilt; no cells when there is none.
TextLine nth_line(const LineStore& store, int n);
// Every line of the store, rebuilt.
std::vector<TextLine> all_lines(const LineStore& store);
// The cell that shows byte k of a capture of printable bytes.
uint16_t printable_cell(const LineStore& store, int k);
// Screen row 23 from column 1: the two counters.
std::string counters();
// Sets a file's time of last write, given in local time.
void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute, int second);
// True when the row holds 80 spaces in attribute 0x07.
bool row_is_blank(int row);

}  // namespace viewer_testing
