// The command line a program would have been given, writable, for unit
// tests that set options directly; a program itself only ever reads the
// record parse_command_line filled.
#pragma once
#include "service/command_line.h"

namespace hosted {

CommandLine& command_line_for_tests();

}  // namespace hosted
