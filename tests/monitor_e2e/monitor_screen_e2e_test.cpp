// The real monitor on a pseudo-terminal, read as a terminal shows it: the
// frame after start-up, the help-line keys, and the exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/line_peer.h"
#include "tests/support/own_files.h"
#include "tests/support/term_session.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TermOptions;
using testing_support::TermSession;
namespace keys = testing_support::keys;

const std::string help0 =
    " \x18\x19 Select Port  Alt-P Port Settings  Alt-F? Set F?  Alt-N Cfg  Alt-X Exit    \x1A";
const std::string help1 =
    " \x1B Alt-C Clear  Alt-S Size  Alt-H Hold  PgDn Capture  Alt-PgDn Merge Capture   ";

// A copy of the monitor alone in a fresh directory, so that no configuration
// file of an earlier run lies beside it and its port links land there too.
class MonitorOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    exe_ = testing_support::copy_program_into(dir_.string());
  }

  TermOptions options() const {
    TermOptions o;
    o.path = exe_.string();
    o.cwd = dir_.string();
    return o;
  }

  static std::string attrs(const TermSession& s, int row, int from, int to) {
    std::string out;
    for (int c = from; c <= to; ++c) out += static_cast<char>(s.pc_attribute(row, c));
    return out;
  }

  testing_support::ScratchDir scratch_;
  fs::path dir_, exe_;
};

TEST_F(MonitorOnTerminal, DrawsTheFrameSwitchesHelpAndExitsCleanly) {
  TermSession s(options());
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(24).substr(0, 79) == help0; }))
      << s.screen_text();
  s.wait_quiet();

  EXPECT_EQ(s.row_cp437(0), " Tapline MKRX 2.3" + std::string(13, ' ') + "Serial Line Monitor" +
                                std::string(19, ' ') + "Dec  1 1996 ");
  EXPECT_EQ(attrs(s, 0, 0, 79), std::string(80, '\x31'));

  // Both status rows: labels centred, the selected one highlighted, the
  // counter, and the port's start result ending at the last column.
  for (int port : {0, 1}) {
    SCOPED_TRACE(port);
    int row = port == 0 ? 10 : 20;
    std::string text = s.row_cp437(row);
    EXPECT_EQ(text.substr(19, 8), "       0");
    EXPECT_EQ(text.substr(36, 9), "Monitor " + std::to_string(port + 1));
    EXPECT_NE(text[79], ' ');
    EXPECT_EQ(attrs(s, row, 36, 44), std::string(9, port == 0 ? '\x13' : '\x31'));
    EXPECT_EQ(attrs(s, row, 1, 35) + attrs(s, row, 45, 79), std::string(70, '\x31'));
  }

  EXPECT_EQ(s.row_cp437(23),
            " 1=ENQ   2=BDG   3=      4=      5=      6=      7=      8=      9=     10=     ");
  EXPECT_EQ(attrs(s, 23, 0, 10), "\x31\x31\x31\x13\x13\x13\x13\x13\x31\x31\x31");
  EXPECT_EQ(attrs(s, 24, 0, 78), std::string(79, '\x02'));  // port 1's first colour
  EXPECT_EQ(s.cursor(), std::make_pair(1, 0));               // window 1, top left

  s.send(keys::right);
  EXPECT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(24).substr(0, 79) == help1; }))
      << s.row_cp437(24);
  s.send(keys::left);
  EXPECT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(24).substr(0, 79) == help0; }))
      << s.row_cp437(24);

  s.send(keys::alt('x'));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
  EXPECT_EQ(s.restore_problems(), "");
  EXPECT_TRUE(fs::exists(dir_ / "tapline.CFG"));  // settings saved beside the program
}

TEST_F(MonitorOnTerminal, RefusesWithoutATerminalBeforeTouchingAnything) {
  TermOptions o = options();
  o.stdout_to_pipe = true;
  TermSession s(o);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 1);
  EXPECT_EQ(s.captured_stdout(), "must be text mode (no terminal to show it on; tapline --headless runs without one)\n");
  EXPECT_EQ(s.output(), "");
  EXPECT_FALSE(fs::exists(dir_ / "tapline.CFG"));
}

}  // namespace

namespace {

// While the terminal is too small to show the screen, keys typed there are
// dropped: nothing unseen reaches the line. Alt-X still ends the program.
TEST_F(MonitorOnTerminal, KeysOnTheTooSmallScreenAreDroppedButAltX) {
  { std::ofstream(dir_ / "tapline.ports") << "0x3F8 4 pty:COM1\n0x2F8 3 pty:COM2\n"; }
  TermSession s(options());
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(24).substr(0, 79) == help0; }))
      << s.screen_text();
  testing_support::LinePeer com1((dir_ / "COM1").string());
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(10).find("CD ") != std::string::npos; }))
      << "the monitor sees its peer\n" << s.screen_text();
  s.resize(20, 70);
  ASSERT_TRUE(s.wait_for_text("Enlarge it to at least 80 x 24.")) << s.screen_text();
  EXPECT_TRUE(s.screen_contains("Keys are ignored until then, except Alt-X."));
  s.send("abc" + std::string(keys::enter));
  s.send(keys::alt('p'));  // no form opens unseen either
  s.send(keys::f(1));
  // Read while the screen is still too small, before it grows again.
  ASSERT_TRUE(s.wait_input_taken());
  s.resize(25, 80);
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(24).substr(0, 79) == help0; }))
      << s.screen_text();
  EXPECT_FALSE(s.screen_contains("Baud:"));
  s.send("z");
  std::string got;
  for (int tries = 0; tries < 1000 && got.find('z') == std::string::npos; ++tries) {
    s.pump(10);
    got += com1.take_received();
  }
  EXPECT_EQ(got, "z") << "only what was typed on the screen that was seen";

  s.resize(20, 70);
  ASSERT_TRUE(s.wait_for_text("Enlarge it"));
  s.send(keys::alt('x'));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
}

}  // namespace
