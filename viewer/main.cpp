// The viewer's executable: the hosted PC without serial hardware.
#include "service/viewer_entry.h"

int main(int argc, char** argv) { return hosted::run_viewer_program(argc, argv); }
