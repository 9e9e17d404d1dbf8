// The unattended monitor's captures: every port and the merged stream, in
// sets of files that are closed and begun anew on a size, a time or a
// request from outside, between two bytes, so a set's merged capture, tag
// file and time files always belong together.
#pragma once
#include <cstdint>

// 1 while capture sets are kept (an unattended run).
extern int16_t capture_sets_on;

// Opens the first set and takes over the shutdown: the set is closed in the
// order of the exit.
void capture_sets_start();
// Before a byte is captured: ends the set and begins the next one when the
// merged capture has reached its limit or the set's time is up.
void capture_sets_before_byte();
// After a pass over the ports: the same for time and requests, and a set
// whose capture failed (a full disk) is tried again a minute later.
void capture_sets_tick();
// Closes the set, in the exit order; the shutdown handler of the run.
void capture_sets_close();
