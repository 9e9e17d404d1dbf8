// Standard error for the programs. A line written while the console owns the
// terminal would be lost in the screen, so it is held until the process
// ends, which is after the terminal has been restored.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "terminal/console_state.h"
#include "platform/process.h"

namespace {

std::string& held_errors() {
  static std::string* held = new std::string;
  return *held;
}

void write_held_errors() {
  std::string& held = held_errors();
  if (held.empty()) return;
  std::fputs(held.c_str(), stderr);
  std::fflush(stderr);
  held.clear();
}

}  // namespace

void print_error_line(const char* text) {
  if (!hosted::console().owns_terminal) {
    std::fprintf(stderr, "%s\n", text);
    return;
  }
  static bool registered = false;
  if (!registered) {
    std::atexit(write_held_errors);
    registered = true;
  }
  held_errors() += text;
  held_errors() += '\n';
}
