// The programs' entry: the hosted PC around their own program_main. Kept
// apart from run_hosted so that test programs, which bring their own main
// function, need no program_main.
#include "hosted/program_entry.h"
#include "platform/process.h"

namespace hosted {

int run_program(int argc, char** argv, MachineKind kind) { return run_hosted(argc, argv, kind, program_main); }

}  // namespace hosted
