// The parsed command line, open to unit tests.
#include "tests/support/command_line_for_tests.h"

namespace hosted {

// The record behind command_line() is a plain static one, never const.
CommandLine& command_line_for_tests() { return const_cast<CommandLine&>(command_line()); }

}  // namespace hosted
