// The hosted side of ending the program (platform/process.h): the shutdown
// handler the program set, run once at a shutdown signal or a fault.
#pragma once

namespace hosted {

// Runs the program's shutdown handler, if it set one, and forgets it (so
// it runs at most once).
void run_shutdown_handler();
// Forgets the handler without running it (a machine reset).
void clear_shutdown_handler();

}  // namespace hosted
