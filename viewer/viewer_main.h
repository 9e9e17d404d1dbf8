// The viewer's start-up, key loop and exit, and the state they share.
#pragma once

#include "platform/dir_search.h"
#include "viewer/file_list.h"
#include "viewer/line_store.h"

namespace viewer {

// The file shown, and the name a later choice gives. One character more than
// any name the file system opens: a longer name is kept cut to PATH_SIZE
// characters, which the loader then takes as a file that cannot be opened.
extern char file_name[PATH_SIZE + 1];
extern char chosen_name[PATH_SIZE + 1];
extern LineStore view_store;
extern FileList file_list;

// Copies a name given on the command line, with ".TXT" appended when it holds
// no ".", into a name buffer.
void take_name_argument(char* out, const char* argument);

// The whole program after the platform has started it; returns the exit code.
int run_viewer(int argc, char** argv);

}  // namespace viewer
