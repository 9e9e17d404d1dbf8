// The signals that concern the terminal: a window size change, a stop asked
// from outside, a continue, and the crash signals after which the terminal
// must still be given back. Handlers only record; the renderer acts on the
// records at its next poll round (a byte on the wake descriptor ends a wait).
#pragma once
#include <termios.h>

#include <string>

namespace hosted {

enum TerminalSignal : unsigned {
  TERMINAL_RESIZED = 1,  // SIGWINCH
  TERMINAL_STOP = 2,     // SIGTSTP
  TERMINAL_CONT = 4,     // SIGCONT
};

// Installs the handlers. tty_fd, saved and restore_bytes are what a crash
// handler puts back on the way out (the modes from before the terminal was
// taken, and the terminal's exit strings) before the signal takes its course.
void terminal_signals_install(int tty_fd, const termios& saved, const std::string& restore_bytes);
// Without a terminal (an unattended run): only the fault signals, whose
// handler still runs the program's last words (set_crash_handler).
void fault_signals_install();
// Puts the previous handlers back.
void terminal_signals_remove();

// Becomes readable when a handler has recorded something.
int terminal_wake_fd();
// The records since the last call (TerminalSignal bits); clears them.
unsigned terminal_signals_take();

// Stops the process as SIGTSTP does by default; returns once it continues.
void stop_process();

}  // namespace hosted
