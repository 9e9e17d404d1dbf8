// Taking in what the monitor appends: bytes and their tags arriving out of
// step, a capture started afresh under the viewer, and times that grow.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/viewer/viewer_fixture.h"
#include "viewer/capture_loader.h"
#include "viewer/capture_times.h"
#include "viewer/line_index.h"

using namespace viewer;

namespace {

using viewer_testing::line_text;
using viewer_testing::nth_line;
using viewer_testing::ViewerTest;

void append(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::app) << bytes;
}

void index_all(LineStore* store) {
  while (!index_capture(store, UINT64_MAX)) {
  }
}

TEST_F(ViewerTest, AppendedBytesTakeTheirTagsOnceTheTagsArrive) {
  write_file("C.TXT", "ab");
  write_file("C.MRG", "11");
  ASSERT_EQ(load("C.TXT"), 0);
  store_.following = true;
  EXPECT_FALSE(take_appended(&store_));
  append("C.TXT", "cd");  // the tags are still in the monitor's buffer
  ASSERT_TRUE(take_appended(&store_));
  index_all(&store_);
  TextLine line = nth_line(store_, 1);
  ASSERT_EQ(line_text(line), "abcd");
  EXPECT_EQ(line.cells[2] >> 8, 0x02);  // port 0 for now
  append("C.MRG", "22");
  ASSERT_TRUE(take_appended(&store_));
  line = nth_line(store_, 1);
  EXPECT_EQ(line.cells[1] >> 8, 0x03);
  EXPECT_EQ(line.cells[2] >> 8, 0x06);
  EXPECT_EQ(line.cells[3] >> 8, 0x06);
}

TEST_F(ViewerTest, ACaptureStartedAfreshIsIndexedAgain) {
  write_file("C.TXT", std::string(400, 'x'));
  ASSERT_EQ(load("C.TXT"), 0);
  ASSERT_EQ(store_.line_count, 5);
  write_file("C.TXT", "new");
  ASSERT_TRUE(take_appended(&store_));
  index_all(&store_);
  EXPECT_EQ(store_.line_count, 1);
  EXPECT_EQ(line_text(nth_line(store_, 1)), "new");
}

// Records are read as their lines complete; a record out of order is
// skipped; times follow the record at or before each byte.
TEST_F(ViewerTest, TimeRecordsAreReadAsTheTimeFileGrows) {
  write_file("C.TXT", std::string(300, 'x'));
  write_file("C.TIM", "# header\n10 100.000001\n5 50.000000\n20 200.0000");
  ASSERT_EQ(load("C.TXT"), 0);
  ASSERT_EQ(store_.time_count, 1);
  int64_t micros = 0;
  EXPECT_FALSE(time_of_byte(&store_, 9, &micros));
  ASSERT_TRUE(time_of_byte(&store_, 10, &micros));
  EXPECT_EQ(micros, 100000001);
  append("C.TIM", "00\n");
  ASSERT_TRUE(take_appended(&store_));
  ASSERT_EQ(store_.time_count, 2);
  ASSERT_TRUE(time_of_byte(&store_, 299, &micros));
  EXPECT_EQ(micros, 200000000);
  uint64_t offset = 0;
  ASSERT_TRUE(byte_at_time(&store_, 150000000, &offset));
  EXPECT_EQ(offset, 20u);
  EXPECT_FALSE(byte_at_time(&store_, 300000000, &offset));
}

}  // namespace
