// The viewer's entry from the platform.
#include "platform/process.h"
#include "viewer/viewer_main.h"

int program_main(int argc, char** argv) { return viewer::run_viewer(argc, argv); }
