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

namespace testing_support {

// True when program is the build's own monitor or viewer (not a copy).
bool is_build_program(const std::string& program);

// args with "--config DIR/NAME.CFG" in front when program is the build's
// own monitor or viewer and args name no --config of their own; args
// unchanged otherwise.
std::vector<std::string> with_own_settings(const std::string& program, const std::vector<std::string>& args,
                                           const std::string& dir);

}  // namespace testing_support
