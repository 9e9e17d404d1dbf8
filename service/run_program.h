// The programs' entry, called by each executable's main.
#pragma once
#include "pc/program_entry.h"

namespace hosted {

// Reads the command line (help, version and usage errors end here, before
// any terminal or line is touched), then runs the program's program_main on
// the hosted PC (run_hosted). Returns the exit status.
int run_program(int argc, char** argv, MachineKind kind);
// What run_program does once the command line has been read.
int run_parsed(int argc, char** argv, MachineKind kind);

}  // namespace hosted
