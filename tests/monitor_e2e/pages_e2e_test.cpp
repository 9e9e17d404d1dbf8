// The real monitor on a terminal: F12 shows the keys and runs a command by
// its letter, Alt-W shows the wiring, and a peer's bytes sent while a page
// is shown are in the window once it closes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/own_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/term_session.h"

namespace {

using testing_support::ScratchDir;
using testing_support::TermOptions;
using testing_support::TermSession;
namespace keys = testing_support::keys;

TermOptions monitor_in(const ScratchDir& dir) { return testing_support::copy_on_terminal(dir.path()); }

TEST(PagesOnTerminal, F12ListsTheKeysAndItsMenuOpensTheWiringWhichAnyKeyCloses) {
  ScratchDir dir;
  TermSession s(monitor_in(dir));
  ASSERT_TRUE(s.wait_for_text("Alt-X Exit", 5000));
  s.wait_quiet();
  const std::string before = s.screen_text();

  s.send(keys::f(12));
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(14).substr(0, 20) == " W  Alt-W      Wirin"; }, 3000))
      << s.screen_text();
  s.send("w");
  EXPECT_TRUE(s.wait_until(
      [](const TermSession& t) {
        return t.row_cp437(2).substr(0, 21) == "   wired to  pty:COM1" &&
               t.row_cp437(3).substr(0, 33) == "   state     waiting: nobody hold";
      },
      3000))
      << s.screen_text();

  // A program opens COM1: the page follows; its bytes wait for the page to close.
  int peer = open(dir.file("COM1").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(3).substr(0, 20) == "   state     working"; }, 3000))
      << s.screen_text();
  ASSERT_EQ(write(peer, "under the page", 14), 14);
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(4).substr(13, 21) == "          14 bytes in"; }, 3000))
      << s.screen_text();
  EXPECT_FALSE(s.screen_contains("under the page"));

  s.send("q");
  EXPECT_TRUE(s.wait_until(
      [](const TermSession& t) {
        return t.row_cp437(1).substr(0, 14) == "under the page" && t.row_cp437(10).substr(19, 8) == "      14" &&
               !t.screen_contains("Wiring of the ports");
      },
      3000))
      << s.screen_text();
  EXPECT_EQ(s.row_cp437(0), before.substr(0, before.find('\n')));
  // The next key typed is the first byte the peer gets: the closing one
  // was not sent.
  s.send("z");
  std::string got;
  s.wait_until(
      [&](const TermSession&) {
        char c;
        if (read(peer, &c, 1) == 1) got += c;
        return !got.empty();
      },
      3000);
  EXPECT_EQ(got, "z");
  close(peer);

  s.send(keys::alt('x'));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
  EXPECT_EQ(s.restore_problems(), "");
}

}  // namespace
