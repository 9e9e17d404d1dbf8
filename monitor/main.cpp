// The monitor's executable: the hosted PC with serial hardware around it.
#include "service/run_program.h"

int main(int argc, char** argv) { return hosted::run_program(argc, argv, hosted::MachineKind::monitor); }
