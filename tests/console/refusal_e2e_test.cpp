// The real programs started without a terminal on standard output refuse to
// run: the screen cannot be shown, so they report it and end with status 1.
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
    SCOPED_TRACE(exe);
    std::string dir = scratch_dir();
    TermOptions o;
    o.path = exe;
    o.cwd = dir;
    o.stdout_to_pipe = true;
    TermSession s(o);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 1);
    EXPECT_NE(s.captured_stdout().find("must be text mode"), std::string::npos) << s.captured_stdout();
    EXPECT_EQ(s.restore_problems(), "");
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
