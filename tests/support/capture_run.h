// Running the real monitor for capture tests and benchmarks: a copy of it in
// a scratch directory with a configuration written for the run, its captures
// opened by keys as a user opens them, and its counters read off the screen.
#pragma once
#include <cstdint>
#include <string>

#include "tests/support/term_session.h"

namespace testing_support {

// A configuration file for the copy of the monitor in dir: count ports, all
// at baud, handshake letter of port i from handshakes[i] (N past its end),
// default windows.
void write_capture_config(const std::string& dir, int count, int32_t baud, const char* handshakes);

// Puts a copy of the monitor in dir with such a configuration, and the
// options that start it there.
TermOptions monitor_copy_in(const std::string& dir, int count, int32_t baud, const char* handshakes);

// The status row of port i in the default geometry of count ports.
int default_status_row(int count, int i);

// Opens the merged capture and then each port's capture under their
// default names, by PgDn, Alt-PgDn, Enter and Down; waits for the markers.
bool open_all_captures(TermSession& s, int count);

// The receive counter that port i's status row shows, or -1.
long shown_count(const TermSession& s, int count, int i);

}  // namespace testing_support
