// The viewer's executable: the hosted PC without serial hardware.
#include "pc/program_entry.h"

int main(int argc, char** argv) { return hosted::run_viewer_program(argc, argv); }
