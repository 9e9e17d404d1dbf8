// What the viewer does with files that are not what they seem: FIFOs and
// directories where a capture or tag file belongs, captures that cannot be
// opened, names too long for row 23 or not in ASCII, tag files named by the
// monitor's rule, and the memory limits of control groups.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/screen.h"
#include "pc/cgroup_limit.h"
#include "terminal/console_state.h"
#include "platform/dir_search.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/capture_loader.h"
#include "viewer/capture_times.h"
#include "viewer/viewer_config.h"
#include "viewer/viewer_screen.h"
#include "tests/support/scratch_dir.h"

using namespace viewer;

namespace {

using viewer_testing::nth_line;
using viewer_testing::ViewerTest;

std::string row23() { return hosted::screen_row_text(23); }

TEST_F(ViewerTest, AFifoAsTagFileCountsAsNoTagFile) {
  write_file("F.TXT", "x");
  ASSERT_EQ(mkfifo("F.MRG", 0600), 0);
  ASSERT_EQ(load("F.TXT"), 0);
  EXPECT_EQ(nth_line(store_, 1).cells[0], 0x0278);  // port 0
  EXPECT_FALSE(store_.merge_error);
}

TEST_F(ViewerTest, ADirectoryAsTagFileCountsAsNoTagFile) {
  write_file("D.TXT", "abc");
  ASSERT_EQ(mkdir("D.MRG", 0755), 0);
  put_text(23 * 80, 0x31, std::string(80, ' ').c_str());
  ASSERT_EQ(load("D.TXT"), 0);
  EXPECT_EQ(row23().substr(0, 16), std::string(16, ' '));
  EXPECT_EQ(nth_line(store_, 1).cells[0], 0x0261);
}

struct RefusedCase {
  const char* what;
  void (*make)();
  const char* reason;
};

class RefusedCapture : public ViewerTest, public ::testing::WithParamInterface<RefusedCase> {};

// Each shows one empty line and says on row 23 why the file was not read.
TEST_P(RefusedCapture, ShowsWhyOnRow23) {
  const RefusedCase& c = GetParam();
  c.make();
  char reason[64];
  EXPECT_EQ(begin_capture(&store_, "X.TXT", reason, sizeof reason), 1);
  EXPECT_STREQ(reason, c.reason);
  EXPECT_EQ(store_.line_count, 1);
  draw_bottom_rows("X.TXT", reason);
  std::string want = std::string("X.TXT: cannot be opened (") + c.reason + ")";
  EXPECT_NE(row23().find(want), std::string::npos) << row23();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCapture,
    ::testing::Values(RefusedCase{"missing", [] {}, "No such file or directory"},
                      RefusedCase{"fifo", [] { ASSERT_EQ(mkfifo("X.TXT", 0600), 0); }, "not a regular file"},
                      RefusedCase{"directory", [] { ASSERT_EQ(mkdir("X.TXT", 0755), 0); }, "is a directory"}),
    [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.what); });

// Names are centred while they stay clear of the counters, which take
// columns 1 to 11 up to 99999 lines and more beyond; longer names start one
// column after the counters and the longest show their end.
TEST_F(ViewerTest, NamesNeverRunUnderTheCounters) {
  struct CountCase {
    long count;
    int first_column;
  };
  for (CountCase n : {CountCase{67890, 13}, CountCase{100000, 15}, CountCase{12345678, 19},
                      CountCase{2147483647, 23}}) {
    char counters[32];
    std::snprintf(counters, sizeof counters, "%5ld %5ld", n.count, n.count);
    EXPECT_EQ(name_column_for(static_cast<int32_t>(n.count)), n.first_column) << n.count;
    for (size_t length : {10, 54, 55, 60, 67, 80, 300}) {
      std::string name;
      for (size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
      draw_bottom_rows(name.c_str());
      put_fmt(23 * 80 + 1, 0x31, "%5ld %5ld", n.count, n.count);
      keep_name_clear_of_counters(name.c_str(), nullptr, static_cast<int32_t>(n.count), static_cast<int32_t>(n.count));
      std::string row = row23();
      const auto first = static_cast<size_t>(n.first_column);
      EXPECT_EQ(row.substr(0, first), " " + std::string(counters) + " ") << n.count << " " << length;
      if (40 - static_cast<int>(length / 2) >= n.first_column) {
        EXPECT_EQ(row.substr(40 - length / 2, length), name) << n.count << " " << length;
      } else if (length <= 80 - first) {
        EXPECT_EQ(row.substr(first, length), name) << n.count << " " << length;
      } else {
        EXPECT_EQ(row.substr(first), "..." + name.substr(length - (80 - first - 3))) << n.count << " " << length;
      }
    }
  }
}

TEST(ScreenNames, Utf8NamesShowAsPcCharacters) {
  struct NameCase {
    const char* name;
    const char* shown;
  };
  for (NameCase c : {NameCase{"ABC.TXT", "ABC.TXT"}, NameCase{"\xC3\xBC" "ber.TXT", "\x81" "ber.TXT"},
                     NameCase{"\xE2\x94\x9C.TXT", "\xC3.TXT"},         // U+251C, a box corner
                     NameCase{"\xE4\xB8\xAD.TXT", "?.TXT"},             // no PC character
                     NameCase{"\xFF\xC3.TXT", "??.TXT"},                // not UTF-8
                     NameCase{"\xC0\xAF.TXT", "??.TXT"},                // an overlong form
                     NameCase{"a\x01\x7F.TXT", "a??.TXT"}}) {
    char out[64];
    screen_name(c.name, out, sizeof out);
    EXPECT_STREQ(out, c.shown) << c.name;
  }
}

TEST_F(ViewerTest, AUtf8NameOpensByItsRealName) {
  const std::string name = "\xC3\xBC" "ber.TXT";
  write_file(name, "hi");
  write_file("\xC3\xBC" "ber.MRG", "22");
  ASSERT_EQ(load(name), 0);
  EXPECT_EQ(nth_line(store_, 1).cells[0], 0x0668);
  draw_bottom_rows(name.c_str());
  EXPECT_EQ(video_base[23 * 80 + 36] & 0xFF, 0x81);
}

// The name the monitor writes is tried first, the viewer's own rule after:
// LOG.TEXT has its tags in LOG.TMRG and its times in LOG.TTIM.
TEST_F(ViewerTest, CompanionFilesNamedByTheMonitorsRuleAreFound) {
  write_file("LOG.MRG", "22");
  ASSERT_EQ(load("LOG.TEXT"), 1) << "no capture yet";
  write_file("LOG.TEXT", "ab");
  ASSERT_EQ(load("LOG.TEXT"), 0);
  EXPECT_EQ(nth_line(store_, 1).cells[0], 0x0661) << "the viewer's rule where the monitor's name is absent";
  write_file("LOG.TMRG", "13");
  write_file("LOG.TTIM", "0 1700000000.000000\n");
  ASSERT_EQ(load("LOG.TEXT"), 0);
  EXPECT_EQ(nth_line(store_, 1).cells[0], 0x0361) << "the monitor's name wins where both exist";
  EXPECT_EQ(nth_line(store_, 1).cells[1], 0x0262);
  EXPECT_EQ(store_.time_count, 1);
}

// A capture in a directory with a dot in its name: the companions are in
// the same directory, by either rule.
TEST_F(ViewerTest, CompanionsOfACaptureInADottedDirectoryAreBesideIt) {
  std::filesystem::create_directory(dir_ + "/sub.d");
  write_file("sub.d/X", "ab");
  write_file("sub.d/X.MRG", "13");
  write_file("sub.d/X.TIM", "0 1700000000.000000\n");
  write_file("sub.MRG", "22");  // where the old rule looked, outside the directory
  ASSERT_EQ(load("sub.d/X"), 0);
  EXPECT_EQ(nth_line(store_, 1).cells[0], 0x0361);
  EXPECT_EQ(store_.time_count, 1);
}

class CgroupTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
  }
  void limit(const std::string& dir, const std::string& file, const std::string& value) {
    std::filesystem::create_directories(root_ + dir);
    std::ofstream(root_ + dir + "/" + file) << value << "\n";
  }
  testing_support::ScratchDir scratch_;
  std::string root_;
};

TEST_F(CgroupTree, TheLowestLimitOfTheProcesssGroupsAndTheirParentsCounts) {
  EXPECT_EQ(hosted::cgroup_memory_limit("0::/\n", root_), UINT64_MAX);
  limit("", "memory.max", "max");
  limit("/user.slice", "memory.max", "8000000000");
  limit("/user.slice/session-1.scope", "memory.max", "max");
  EXPECT_EQ(hosted::cgroup_memory_limit("0::/user.slice/session-1.scope\n", root_), 8000000000u);
  limit("/memory/box", "memory.limit_in_bytes", "3000000000");
  limit("/memory", "memory.limit_in_bytes", "9223372036854771712");
  EXPECT_EQ(hosted::cgroup_memory_limit("4:memory:/box/inner\n2:cpu:/other\n", root_), 3000000000u);
  EXPECT_EQ(hosted::cgroup_memory_limit("4:cpuacct,memory:/box\n0::/user.slice\n", root_), 3000000000u);
  // A group that does not exist under the mount (a container's view) still
  // meets the limit at the mount's root.
  limit("", "memory.max", "2000000000");
  EXPECT_EQ(hosted::cgroup_memory_limit("0::/elsewhere/deep\n", root_), 2000000000u);
  EXPECT_EQ(hosted::cgroup_memory_limit("garbage\n::\n9:x\n", root_), 2000000000u);
}

}  // namespace
