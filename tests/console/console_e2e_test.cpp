// The console on a real pseudo-terminal, read back as a terminal shows it:
// glyphs, colours, cursor, video state, keys, resizing, and the terminal
// given back on every way out.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

#include "tests/support/console_probe.h"
#include "tests/support/term_session.h"

namespace {

using testing_support::TermOptions;
using testing_support::TermSession;
namespace keys = testing_support::keys;

// Initialising this constant makes the call. It stands above the tests because they register
// themselves through initialisers too, and those run in file order, so the call comes before any
// test here is registered. The comma drops the call's result and leaves true.
const bool probe = (testing_support::start_console_probe_if_asked(), true);

TermOptions probe_options(const std::string& term = "xterm-256color") {
  TermOptions o;
  o.path = testing_support::probe_executable();
  o.env = {"CONSOLE_PROBE=1"};
  o.term = term;
  return o;
}

// The state letter follows the command name, which is in parentheses and may hold parentheses
// itself, so the last one is looked for: in "12 (a) b) T 1" the T is two past it. A process that
// is gone leaves the line empty and gives '?'.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : '?';
}

// B, R and U are the cells that must blink, be reversed and be underlined in the monochrome mode.
// The tests wait for them before they check anything else on the screen.
bool drawn(const TermSession& s) { return s.row_text(7).substr(0, 3) == "BRU"; }

std::string expected_codes(int row) {
  std::string codes;
  // Code 0 is expected as a space, the glyph it shares with 0x20. Row 3 holds 192 to 255, which
  // the cast keeps as the same bytes.
  for (int c = row * 64; c < row * 64 + 64; ++c) codes += static_cast<char>(c == 0 ? ' ' : c);
  return codes;
}

void expect_probe_screen(TermSession& s) {
  for (int row = 0; row < 4; ++row) EXPECT_EQ(s.row_cp437(row).substr(0, 64), expected_codes(row)) << row;
  for (int fg = 1; fg < 16; ++fg) EXPECT_EQ(s.pc_attribute(5, fg), fg) << fg;
  // The shift binds before the or, so background 3 gives 0x3F. Backgrounds stop at 7 because the
  // top bit means blinking, as in the 0x8E below: blinking yellow on black.
  for (int bg = 0; bg < 8; ++bg) EXPECT_EQ(s.pc_attribute(6, bg), 0x0F | bg << 4) << bg;
  EXPECT_EQ(s.pc_attribute(7, 0), 0x8E);
  // Light grey on black as those colours, not as the terminal's defaults.
  EXPECT_EQ(s.cell(0, 65).fg, 7);
  EXPECT_EQ(s.cell(0, 65).bg, 0);
  EXPECT_TRUE(s.wait_until([](const TermSession& t) { return t.cursor() == std::pair{20, 40}; }));
  EXPECT_TRUE(s.cursor_visible());
}

bool wiped(const TermSession& s) { return s.row_text(7).substr(0, 5) == "     "; }

TEST(ConsoleOnTerminal, ShowsEveryCodeColourAndTheCursor) {
  for (const char* term : {"xterm-256color", "xterm", "screen"}) {
    SCOPED_TRACE(term);
    TermSession s(probe_options(term));
    ASSERT_TRUE(s.wait_until(drawn)) << s.screen_text();
    expect_probe_screen(s);
    // The frames after the first redraw only what changed; they must show
    // the same cells, renditions and cursor.
    s.send("w");
    // The wipe must be seen before r is sent: otherwise drawn would be true at once of the old
    // picture, and the checks after it would say nothing about the redraw.
    ASSERT_TRUE(s.wait_until(wiped)) << s.screen_text();
    EXPECT_EQ(s.cell(5, 3).bg, 0);
    EXPECT_TRUE(s.wait_until([](const TermSession& t) { return !t.cursor_visible(); }));
    s.send("r");
    ASSERT_TRUE(s.wait_until(drawn)) << s.screen_text();
    expect_probe_screen(s);
    EXPECT_TRUE(s.alt_screen());
    s.send("oq");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_EQ(s.restore_problems(), "");
    EXPECT_TRUE(s.screen_contains("mode 3 adapter 8"));  // printed after the restore
    EXPECT_TRUE(s.screen_contains("held line"));
  }
}

TEST(ConsoleOnTerminal, NoColorGivesTheMonochromeMode) {
  TermOptions o = probe_options();
  o.env.push_back("NO_COLOR=1");
  TermSession s(o);
  ASSERT_TRUE(s.wait_until(drawn)) << s.screen_text();
  EXPECT_EQ(s.row_cp437(2).substr(0, 64), expected_codes(2));
  EXPECT_TRUE(s.cell(7, 0).blink);
  EXPECT_TRUE(s.cell(7, 1).reverse);
  EXPECT_TRUE(s.cell(7, 2).underline);
  EXPECT_EQ(s.cell(7, 3).ch, U' ');  // 0x00 is not shown
  EXPECT_TRUE(s.cell(7, 4).bold);
  EXPECT_EQ(s.cell(5, 4).fg, -1);  // no colour anywhere
  s.send("w");
  ASSERT_TRUE(s.wait_until(wiped)) << s.screen_text();
  s.send("r");
  ASSERT_TRUE(s.wait_until(drawn)) << s.screen_text();
  EXPECT_EQ(s.row_cp437(2).substr(0, 64), expected_codes(2));
  EXPECT_TRUE(s.cell(7, 0).blink);
  EXPECT_TRUE(s.cell(7, 1).reverse);
  EXPECT_TRUE(s.cell(7, 2).underline);
  // What the neighbouring cells switch on, reverse at column 1 and blink at column 0, must not
  // leak into the cells drawn again after them.
  EXPECT_FALSE(s.cell(7, 2).reverse);
  EXPECT_EQ(s.cell(7, 3).ch, U' ');
  EXPECT_TRUE(s.cell(7, 4).bold);
  EXPECT_FALSE(s.cell(7, 4).blink);
  EXPECT_EQ(s.cell(5, 4).fg, -1);
  s.send("q");
  ASSERT_TRUE(s.wait_exit());
  EXPECT_TRUE(s.screen_contains("mode 7 adapter 1"));
}

TEST(ConsoleOnTerminal, KeysArriveAsPcCodesAndControlKeysDoNotSignal) {
  for (const char* term : {"xterm-256color", "screen"}) {
    SCOPED_TRACE(term);
    TermSession s(probe_options(term));
    ASSERT_TRUE(s.wait_until(drawn));
    std::string burst = std::string(keys::up) + keys::f(1) + keys::alt_f(10) + keys::alt('x') +
                        std::string(keys::ctrl_home) + std::string(keys::ctrl_end) + std::string(keys::alt_pgdn) +
                        std::string(keys::shift_tab) + "\r\x7f\x03\x13\x11\x1a\t";
    // On a terminal in its usual mode 03, 13, 11 and 1A would interrupt, stop output, start it and
    // suspend; here they must come through as plain bytes.
    s.send(burst);
    s.send(keys::esc);  // alone: the Escape key after a short wait
    const std::string want = "00 48 00 3B 00 71 00 2D 00 77 00 75 00 A1 00 0F 0D 08 03 13 11 1A 09 1B";
    EXPECT_TRUE(s.wait_until([&](const TermSession& t) { return t.row_text(22).substr(0, want.size()) == want; }))
        << s.row_text(22);
    EXPECT_TRUE(s.running());
    // Sent only once 1B is on the screen: a q right behind the Escape could make the two Alt-Q.
    s.send("q");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 0);
  }
}

TEST(ConsoleOnTerminal, SmallTerminalShowsANoticeUntilEnlarged) {
  TermOptions o = probe_options();
  o.env.insert(o.env.end(), {"LINES=10", "COLUMNS=40"});  // the real size counts
  TermSession s(o);
  // If the sizes in the environment were believed, the notice would stand here instead of the
  // picture.
  ASSERT_TRUE(s.wait_until(drawn));
  s.resize(20, 70);
  EXPECT_TRUE(s.wait_for_text("Enlarge it to at least 80 x 24.")) << s.screen_text();
  EXPECT_TRUE(s.screen_contains("70 x 20"));
  s.resize(30, 100);  // the screen centred: from row 2, column 10
  // (30 - 25) / 2 rounds down to 2 and (100 - 80) / 2 is 10, so the probe's row 7 is now row 9.
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_text(9).substr(10, 3) == "BRU"; }))
      << s.screen_text();
  EXPECT_EQ(s.row_cp437(3).substr(10, 64), expected_codes(1));
  EXPECT_EQ(s.row_cp437(2).substr(90), std::string(10, ' '));  // beyond the screen: nothing
  EXPECT_FALSE(s.screen_contains("Enlarge"));
  s.send("q");
  ASSERT_TRUE(s.wait_exit());
}

TEST(ConsoleOnTerminal, ShutdownSignalsRestoreTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    TermSession s(probe_options());
    ASSERT_TRUE(s.wait_until(drawn));
    s.send("o");
    // A signal does not queue behind typed input, so the probe gets time to act on the o first;
    // otherwise the held line might never be written.
    s.pump(50);
    s.signal(sig);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 128 + sig);
    EXPECT_EQ(s.restore_problems(), "");
    EXPECT_TRUE(s.screen_contains("held line"));
  }
}

TEST(ConsoleOnTerminal, EveryWayOutRestoresTheTerminal) {
  struct {
    const char* key;
    int status;
  } ways[] = {{"x", 5}, {"e", 128 + SIGABRT}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.key);
    TermSession s(probe_options());
    ASSERT_TRUE(s.wait_until(drawn));
    s.send("o");
    // Both keys travel in one stream and are read in order, so no pause is needed between them as
    // there is before a signal.
    s.send(way.key);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), way.status);
    EXPECT_EQ(s.restore_problems(), "");
    EXPECT_TRUE(s.screen_contains("held line"));
  }
}

TEST(ConsoleOnTerminal, StopFromOutsideGivesTheTerminalBackUntilContinued) {
  TermSession s(probe_options());
  ASSERT_TRUE(s.wait_until(drawn));
  s.signal(SIGTSTP);
  // The process has not exited here, so the terminal must be given back on the way to the stop
  // itself.
  EXPECT_TRUE(s.wait_until([](const TermSession& t) { return t.restore_problems().empty(); }))
      << s.restore_problems();
  EXPECT_TRUE(s.wait_until([](const TermSession& t) { return process_state(t.pid()) == 'T'; }));  // stopped
  s.signal(SIGCONT);
  EXPECT_TRUE(s.wait_until([](const TermSession& t) { return t.alt_screen() && drawn(t); })) << s.screen_text();
  EXPECT_NE(s.restore_problems(), "");  // raw mode again
  s.send("q");
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
  EXPECT_EQ(s.restore_problems(), "");
}

}  // namespace
