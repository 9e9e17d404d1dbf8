// Keeps the programs under test on files of their own. The build's tapline
// and taprdr keep their settings beside themselves, in build/, exactly where
// a developer's own runs of them save theirs; a test that starts them there
// gets a settings file in a scratch directory instead. Every test program
// also runs with HOME and XDG_CONFIG_HOME in a scratch directory of its own
// (tests/support/test_main.cpp), so no program or tool it starts reads the
// user's settings.
#pragma once
#include <string>
#include <vector>

#include "tests/support/term_session.h"

namespace testing_support {

// True when program is the build's own monitor or viewer (not a copy).
bool is_build_program(const std::string& program);

// args with "--config DIR/NAME.CFG" in front when program is the build's
// own monitor or viewer and args name no --config of their own; args
// unchanged otherwise.
std::vector<std::string> with_own_settings(const std::string& program, const std::vector<std::string>& args,
                                           const std::string& dir);

// A copy of the build's monitor (or, given TAPRDR_EXE, viewer) alone in
// dir, so that the settings beside it, its wiring file, links and captures
// are dir's and nothing of an earlier run lies there; returns its path.
std::string copy_program_into(const std::string& dir, const char* program = TAPLINE_EXE);
// That copy on a terminal: the options of a TermSession running it in dir.
TermOptions copy_on_terminal(const std::string& dir, const char* program = TAPLINE_EXE,
                             std::vector<std::string> args = {});

}  // namespace testing_support
