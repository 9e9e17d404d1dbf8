// The terminal session that every end-to-end test reads screens through:
// checked against a shell that writes known sequences, so a fault in the
// harness is not mistaken for one in the programs.
#include <gtest/gtest.h>

#include "tests/support/term_session.h"

namespace {

using testing_support::TermOptions;
using testing_support::TermSession;

TermOptions shell(const std::string& script) {
  TermOptions o;
  o.path = "/bin/sh";
  o.args = {"-c", script};
  return o;
}

TEST(TermSession, ReadsGlyphsColoursCursorAndModes) {
  // Alternate screen, bright red on blue 'A', a CP437 box corner, blink,
  // cursor hidden and moved; then waits for a key and leaves it all on.
  TermSession s(shell(
      "printf '\\033[?1049h\\033[2;3H\\033[91;44mA\\033[0m\\342\\224\\214\\033[5;1;33mB"
      "\\033[?25l\\033[10;20H'; stty raw -echo; dd bs=1 count=1 2>/dev/null >/dev/null; exit 3"));
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_text(1).find('B') != std::string::npos; }));
  EXPECT_EQ(s.row_cp437(1).substr(0, 5), std::string("  A\xDA" "B"));
  EXPECT_EQ(s.row_text(1).substr(2, 4), "A\u250C");
  EXPECT_EQ(s.cell(1, 2).fg, 9);
  EXPECT_EQ(s.cell(1, 2).bg, 4);
  EXPECT_EQ(s.pc_attribute(1, 2), 0x1C);  // bright red on blue
  EXPECT_EQ(s.pc_attribute(1, 3), 0x07);
  EXPECT_EQ(s.pc_attribute(1, 4), 0x8E);  // bold yellow reads as bright, blinking
  EXPECT_TRUE(s.wait_until([](const TermSession& t) { return t.cursor() == std::pair{9, 19}; }));
  EXPECT_TRUE(s.alt_screen());
  s.send("x");
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 3);
  EXPECT_NE(s.restore_problems().find("local modes differ"), std::string::npos);
  EXPECT_NE(s.restore_problems().find("cursor hidden"), std::string::npos);
  EXPECT_NE(s.restore_problems().find("alternate screen"), std::string::npos);
}

TEST(TermSession, PassesSizeEnvironmentAndDirectory) {
  TermOptions o = shell("stty size; echo \"$TERM $FOO ${BAR-unset}\"; pwd; read x");
  o.rows = 30;
  o.cols = 100;
  o.env = {"FOO=foo", "BAR"};
  o.cwd = "/tmp";
  o.term = "screen";
  TermSession s(o);
  ASSERT_TRUE(s.wait_for_text("/tmp"));
  EXPECT_EQ(s.row_text(0).substr(0, 6), "30 100");
  EXPECT_EQ(s.row_text(1).substr(0, 18), "screen foo unset  ");
  s.signal(SIGTERM);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 128 + SIGTERM);
  EXPECT_EQ(s.restore_problems(), "");
}

}  // namespace
