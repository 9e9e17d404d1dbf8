// Line state changes told to other programs: the log of an unattended run
// (one line each on standard error) and the events socket.
#pragma once

// Tells what changed since the last call: each monitored port whose line
// went up, down, busy, waiting or came back. Cheap when nothing changed.
void tell_line_states();
