// The viewer's entry, called by its executable's main.
#pragma once

namespace hosted {

// The viewer's executable: run_program, with the export to pcapng as a
// mode of the command line.
int run_viewer_program(int argc, char** argv);

}  // namespace hosted
