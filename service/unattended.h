// The hosted side of an unattended run: a console without a terminal, the
// names of the capture sets, the rotation clock and the log lines.
#pragma once
#include <string>

namespace hosted {

// Prepares an unattended run before the program starts: standard input,
// output and error open (on /dev/null when they were closed, so no file the
// program opens can take their numbers), a colour text console that draws
// nowhere, the log directory present. Returns false with a message.
bool unattended_prepare(const char* log_dir, std::string& error);
// SIGHUP while unattended: a new capture set (the handler only records it).
void note_new_set_signal();

}  // namespace hosted
