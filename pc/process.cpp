// Standard output and ending the program.
#include <cstdio>

#include "terminal/console_state.h"
#include "pc/machine.h"
#include "platform/process.h"

void print_text(const char* text) {
  hosted::ConsoleState& c = hosted::console();
  if (c.owns_terminal) {
    c.held_output += text;
    return;
  }
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void program_exit(int status) { throw hosted::ProgramExit{status}; }
