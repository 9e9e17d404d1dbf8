// Line state changes told to other programs: the log of an unattended run
// (one line each on standard error) and the events socket.
#pragma once

// Tells what changed since the last call: each monitored port whose line
// went up, down, busy, waiting or came back, and the receive errors (break,
// parity error, framing error) a line reported. Cheap when nothing changed.
// true while receive errors wait for their second to be told: the caller
// calls again although the lines' change count has not moved.
bool tell_line_states();
