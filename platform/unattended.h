// Running unattended: no terminal and nobody at the keys. Every port and the
// merged stream are captured into sets of files whose names carry the time
// the set began, and a set is closed and the next one begun on a size, a
// time, or a request from outside.
#pragma once

// 1 when the program runs unattended.
int unattended();
// 1 when an unattended run captures into sets of files (a run for
// Wireshark's extcap interface captures only when given a directory).
int unattended_captures();
// Begins a new set for ports 0 to port_count - 1: picks names that carry the
// time now and that no existing file has. Returns 0 when none could be found.
int capture_set_begin(int port_count);
// The path of record k's capture in the current set (0 to 3: the ports, 4:
// the merged capture), or an empty text.
const char* capture_set_path(int k);
// The merged capture's length at which a set ends; 0 for no limit.
unsigned long long capture_set_limit();
// 1 once the current set should end: its time is up, or a new set was asked
// for from outside.
int capture_set_due();
// Makes capture_set_due say 1 after the given number of seconds (a retry).
void capture_set_due_in(unsigned seconds);
// One line for whoever looks after the program (standard error), with the
// time in front.
void log_line(const char* text);
