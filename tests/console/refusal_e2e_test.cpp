// The real programs started without a terminal they can drive (standard
// output or input not a terminal, an unknown terminal type) refuse to run:
// the screen cannot be shown or no key can come, so they report it and end
// with status 1, leaving the terminal as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/scratch_dir.h"
#include "tests/support/term_session.h"

namespace {

using testing_support::TermOptions;
using testing_support::TermSession;

TEST(ProgramsWithoutTerminal, PrintMustBeTextModeAndExitOne) {
  enum class Way { output_piped, input_null, unknown_terminal };
  for (const char* exe : {TAPLINE_EXE, TAPRDR_EXE}) {
    for (Way way : {Way::output_piped, Way::input_null, Way::unknown_terminal}) {
      SCOPED_TRACE(testing::Message() << exe << " way " << static_cast<int>(way));
      testing_support::ScratchDir dir;
      TermOptions o;
      o.path = exe;
      o.cwd = dir.path();
      o.stdout_to_pipe = way == Way::output_piped;
      o.stdin_from_null = way == Way::input_null;
      if (way == Way::unknown_terminal) o.term = "no-such-terminal";
      TermSession s(o);
      ASSERT_TRUE(s.wait_exit());
      EXPECT_EQ(s.exit_status(), 1);
      if (way == Way::output_piped) {
        EXPECT_NE(s.captured_stdout().find("must be text mode"), std::string::npos) << s.captured_stdout();
      } else {
        EXPECT_TRUE(s.screen_contains("must be text mode")) << s.screen_text();
      }
      if (way == Way::unknown_terminal) {
        EXPECT_TRUE(s.screen_contains("TERM=no-such-terminal")) << s.screen_text();
      }
      EXPECT_EQ(s.restore_problems(), "");
      EXPECT_FALSE(s.alt_screen());
    }
  }
}

}  // namespace
