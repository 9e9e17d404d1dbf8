// The hosted side of ending the program (platform/process.h): the shutdown
// and crash handlers the program set, each run at most once.
#pragma once

namespace hosted {

// Runs the program's shutdown handler, if it set one, and forgets it (so
// it runs at most once).
void run_shutdown_handler();
// Forgets the handler without running it (a machine reset).
void clear_shutdown_handler();
// Runs the program's crash handler, if it set one, and forgets it, so that
// a fault inside it does not run it again. Async-signal-safe.
void run_crash_handler();

}  // namespace hosted
