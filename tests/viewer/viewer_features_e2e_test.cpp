// The viewer on a real pseudo-terminal with the files a user meets: FIFOs
// where files belong, a capture growing under the viewer in follow mode, a
// search across a wrapped line, the time column against a time file and the
// hex view's colours.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/own_files.h"
#include "tests/support/term_session.h"
#include "tests/support/scratch_dir.h"

namespace {

using testing_support::TermOptions;
using testing_support::TermSession;
namespace keys = testing_support::keys;

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

void append_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

class ViewerFeatures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    testing_support::copy_program_into(dir_, TAPRDR_EXE);
  }
  TermOptions options(const std::string& name, std::vector<std::string> env = {}) const {
    TermOptions o;
    o.path = dir_ + "/taprdr";
    o.cwd = dir_;
    o.args = {name};
    o.env = std::move(env);
    return o;
  }
  static void leave(TermSession& s) {
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_EQ(s.restore_problems(), "");
  }
  testing_support::ScratchDir scratch_;
  std::string dir_;
};

bool counters_are(const TermSession& t, const std::string& want) { return t.row_cp437(23).substr(1, 11) == want; }

TEST_F(ViewerFeatures, FifosWhereFilesBelongNeverHoldTheViewer) {
  ASSERT_EQ(mkfifo((dir_ + "/X.TXT").c_str(), 0600), 0);
  {
    TermSession s(options("X.TXT"));
    ASSERT_TRUE(s.wait_for_text("X.TXT: cannot be opened (not a regular file)")) << s.screen_text();
    EXPECT_TRUE(counters_are(s, "    1     1"));
    leave(s);
  }
  write_file(dir_ + "/F.TXT", "x");
  ASSERT_EQ(mkfifo((dir_ + "/F.MRG").c_str(), 0600), 0);
  TermSession s(options("F.TXT"));
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(1).substr(0, 2) == "x "; })) << s.screen_text();
  EXPECT_EQ(s.pc_attribute(1, 0), 0x02);
  leave(s);
}

TEST_F(ViewerFeatures, FollowModeShowsWhatTheMonitorAppends) {
  std::string line = std::string(78, 'a') + "\r\n";  // 80 bytes, 86 cells
  std::string first;
  for (int i = 0; i < 30; ++i) first += line;
  write_file(dir_ + "/LIVE.TXT", first);
  write_file(dir_ + "/LIVE.MRG", std::string(first.size(), '0'));
  TermSession s(options("LIVE.TXT"));
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return counters_are(t, "    1    33"); })) << s.screen_text();
  s.send(keys::alt('l'));
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return counters_are(t, "   13    33"); })) << s.screen_text();
  // The monitor writes more: bytes of port 2 ending in "END".
  std::string more = std::string(1000, 'b') + "END";
  append_file(dir_ + "/LIVE.TXT", more);
  append_file(dir_ + "/LIVE.MRG", std::string(more.size(), '2'));
  // 30 * 86 + 1003 cells: 45 lines; the end in view, "END" in port 2's colour.
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return counters_are(t, "   25    45"); }, 5000)) << s.screen_text();
  ASSERT_TRUE(s.wait_for_text("bbbEND"));
  ASSERT_TRUE(s.wait_quiet());
  int row = -1;
  for (int r = 1; r <= 22; ++r)
    if (s.row_cp437(r).find("END") != std::string::npos) row = r;
  ASSERT_GT(row, 0);
  EXPECT_EQ(s.pc_attribute(row, static_cast<int>(s.row_cp437(row).find("END"))), 0x06);
  // Off again: what is appended now is not taken in.
  s.send(keys::alt('l'));
  ASSERT_TRUE(s.wait_quiet());
  append_file(dir_ + "/LIVE.TXT", std::string(500, 'c'));
  append_file(dir_ + "/LIVE.MRG", std::string(500, '1'));
  // A key redraws the view: the line count is as it was.
  s.send(keys::up);
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return counters_are(t, "   24    45"); })) << s.screen_text();
  leave(s);
}

TEST_F(ViewerFeatures, SearchFindsAMatchAcrossAWrappedLine) {
  // "[CR][LF]TARGET" with the "[CR]" split over lines 3 and 4.
  std::string data = std::string(80 * 2 + 78, '.') + "\r\nTARGET" + std::string(3000, '-') + "\r\nTARGET";
  write_file(dir_ + "/S.TXT", data);
  TermSession s(options("S.TXT"));
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(3).substr(78, 2) == "[C"; })) << s.screen_text();
  s.send(keys::alt('s'));
  ASSERT_TRUE(s.wait_for_text("Search"));
  s.send("^M%0aTARGET\r");
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.pc_attribute(3, 78) != 0x04; })) << s.screen_text();
  ASSERT_TRUE(s.wait_quiet());
  // The match is highlighted on both lines; the bytes around it are not.
  EXPECT_EQ(s.pc_attribute(3, 77), 0x02);
  EXPECT_EQ(s.pc_attribute(3, 78), 0x40);
  EXPECT_EQ(s.pc_attribute(4, 0), 0x40);
  EXPECT_EQ(s.pc_attribute(4, 11), 0x20);   // the T of "TARGET"
  EXPECT_EQ(s.pc_attribute(4, 12), 0x02);
  EXPECT_TRUE(counters_are(s, "    1    41")) << s.screen_text();
  // F3: the next match, further down, is brought up to row 1.
  s.send(keys::f(3));
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(23).substr(1, 5) == "   41"; })) << s.screen_text();
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(s.pc_attribute(1, static_cast<int>(s.row_cp437(1).find("[LF]"))), 0x40);
  // Shift-F3: back to the first.
  s.send("\x1b[1;2R");
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(23).substr(1, 5) == "    3"; })) << s.screen_text();
  leave(s);
}

TEST_F(ViewerFeatures, TheTimeColumnShowsEachLinesTimeFromTheTimeFile) {
  std::string data(80 * 30, 'z');
  write_file(dir_ + "/T.TXT", data);
  // 2026-03-01 12:00:00 UTC, then 1.5 s later at line 3, then line 25.
  write_file(dir_ + "/T.TIM",
             "# times of T.TXT\n0 1772366400.000000\nbroken line\n134 1772366401.500250\n"
             "1608 1772366460.123456\n");
  TermSession s(options("T.TXT", {"TZ=UTC"}));
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return counters_are(t, "    1    30"); })) << s.screen_text();
  s.send(keys::alt('t'));
  // Lines of 67 cells beside the 13-column times: 2400 cells give 36 lines.
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return counters_are(t, "    1    36"); })) << s.screen_text();
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(s.row_cp437(1).substr(0, 13), "12:00:00.000 ");
  EXPECT_EQ(s.row_cp437(2).substr(0, 13), "12:00:00.000 ");   // bytes 67-133
  EXPECT_EQ(s.row_cp437(3).substr(0, 13), "12:00:01.500 ");   // from byte 134 on
  EXPECT_EQ(s.row_cp437(1).substr(13, 67), std::string(67, 'z'));
  EXPECT_NE(s.row_cp437(23).find("2026-03-01 12:00:00.000"), std::string::npos) << s.row_cp437(23);
  // Go to a time: the first byte at or after 12:01:00 is 1608, on line 25.
  s.send(keys::alt('g'));
  ASSERT_TRUE(s.wait_for_text("Go to time"));
  s.send("12:01:00\r");
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return counters_are(t, "   25    36"); })) << s.screen_text();
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(s.row_cp437(1).substr(0, 13), "12:01:00.123 ");
  EXPECT_NE(s.row_cp437(23).find("2026-03-01 12:01:00.123"), std::string::npos) << s.row_cp437(23);
  // Off again: 80-cell lines, the view still on the same bytes.
  s.send(keys::alt('t'));
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return counters_are(t, "   21    30"); })) << s.screen_text();
  leave(s);
}

TEST_F(ViewerFeatures, TheHexViewShowsBytesInTheirPortsColours) {
  write_file(dir_ + "/H.TXT", std::string("AB\r\n", 4) + std::string(40, 'q'));
  write_file(dir_ + "/H.MRG", "0123" + std::string(40, '1'));
  TermSession s(options("H.TXT"));
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return counters_are(t, "    1     1"); })) << s.screen_text();
  s.send(keys::alt('v'));
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return counters_are(t, "    1     3"); })) << s.screen_text();
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(s.row_cp437(1).substr(0, 21), "00000000  41 42 0D 0A");
  EXPECT_EQ(s.row_cp437(1).substr(60, 16), "AB..qqqqqqqqqqqq");
  EXPECT_EQ(s.row_cp437(2).substr(0, 8), "00000010");
  EXPECT_EQ(s.pc_attribute(1, 10), 0x02);  // 'A', port 0 text
  EXPECT_EQ(s.pc_attribute(1, 13), 0x03);  // 'B', port 1 text
  EXPECT_EQ(s.pc_attribute(1, 16), 0x07);  // CR, port 2 mnemonic colour
  EXPECT_EQ(s.pc_attribute(1, 19), 0x21);  // LF, port 3 mnemonic colour
  EXPECT_EQ(s.pc_attribute(1, 61), 0x03);
  EXPECT_EQ(s.pc_attribute(1, 62), 0x07);
  s.send(keys::alt('v'));
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return counters_are(t, "    1     1"); })) << s.screen_text();
  leave(s);
}

// A name in UTF-8 shows as its characters in the chooser and on row 23 and
// opens by its real name; a capture named LOG.TEXT finds the LOG.TMRG the
// monitor wrote for it.
TEST_F(ViewerFeatures, Utf8NamesAndTheMonitorsTagNamesWork) {
  write_file(dir_ + "/\xC3\xBC" "ber.TXT", "hi");
  write_file(dir_ + "/\xC3\xBC" "ber.MRG", "22");
  {
    TermOptions o = options("");
    o.args.clear();
    TermSession s(o);
    ASSERT_TRUE(s.wait_for_text("\xC3\xBC" "ber.TXT")) << s.screen_text();
    s.send(keys::enter);
    ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(1).substr(0, 3) == "hi "; })) << s.screen_text();
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_EQ(s.pc_attribute(1, 0), 0x06);
    EXPECT_NE(s.row_text(23).find("\xC3\xBC" "ber.TXT"), std::string::npos) << s.row_text(23);
    leave(s);
  }
  write_file(dir_ + "/LOG.TEXT", "\r");
  write_file(dir_ + "/LOG.TMRG", "3");
  TermSession s(options("LOG.TEXT"));
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(1).substr(0, 5) == "[CR] "; })) << s.screen_text();
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(s.pc_attribute(1, 0), 0x21);  // color2 of port 3
  leave(s);
}

}  // namespace
