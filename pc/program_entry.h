// Starting a program on the hosted PC and taking everything down after it.
#pragma once
#include <string>

namespace hosted {

enum class MachineKind { monitor, viewer };

// Builds the machine (real clock, terminal, serial hardware for the
// monitor), runs main_function with the program's own path as argv[0] (the
// one that leads its name rule to its settings file), and restores
// everything at every exit. Returns the exit status; 2 when the wiring
// cannot be used. run_program (service/run_program.h) passes program_main;
// test programs on the hosted PC pass their own.
int run_hosted(int argc, char** argv, MachineKind kind, int (*main_function)(int, char**));

// The program's own path: the executable's absolute path with ".exe" added
// when its name has no extension.
std::string own_path(const char* argv0);

}  // namespace hosted
