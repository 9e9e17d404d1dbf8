// The real programs started without a terminal on standard output or input
// refuse to run: the screen cannot be shown or no key can come, so they
// report it and end with status 1, leaving the terminal as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/term_session.h"

namespace {

using testing_support::TermOptions;
using testing_support::TermSession;

std::string scratch_dir() {
  char templ[] = "/tmp/console_e2e_XXXXXX";
  const char* dir = mkdtemp(templ);
  return dir ? dir : "/tmp";
}

TEST(ProgramsWithoutTerminal, PrintMustBeTextModeAndExitOne) {
  for (const char* exe : {TAPLINE_EXE, TAPRDR_EXE}) {
    for (bool stdout_piped : {true, false}) {
      SCOPED_TRACE(std::string(exe) + (stdout_piped ? ", output into a pipe" : ", input from /dev/null"));
      std::string dir = scratch_dir();
      TermOptions o;
      o.path = exe;
      o.cwd = dir;
      o.stdout_to_pipe = stdout_piped;
      o.stdin_from_null = !stdout_piped;
      TermSession s(o);
      ASSERT_TRUE(s.wait_exit());
      EXPECT_EQ(s.exit_status(), 1);
      if (stdout_piped)
        EXPECT_NE(s.captured_stdout().find("must be text mode"), std::string::npos) << s.captured_stdout();
      else
        EXPECT_TRUE(s.screen_contains("must be text mode")) << s.screen_text();
      EXPECT_EQ(s.restore_problems(), "");
      EXPECT_FALSE(s.alt_screen());
      std::filesystem::remove_all(dir);
    }
  }
}

}  // namespace
