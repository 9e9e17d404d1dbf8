// The monitor's executable: the hosted PC with serial hardware around it.
#include "pc/program_entry.h"

int main(int argc, char** argv) { return hosted::run_program(argc, argv, hosted::MachineKind::monitor); }
