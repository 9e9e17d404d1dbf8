// Standard output, standard error and ending the program. A line written to
// either while the console owns the terminal would be lost in the screen:
// output is held by the console until it gives the terminal back, error
// lines until the process ends, which is after the terminal is restored.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/process.h"

#include "pc/machine.h"
#include "terminal/console_state.h"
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

namespace hosted {
namespace {

using Handler = void (*)();
constinit Handler shutdown_handler = nullptr;
// The program's last words (its files written out), read in a signal handler.
constinit Handler volatile crash_handler = nullptr;

}  // namespace

void run_shutdown_handler() {
  void (*handler)() = shutdown_handler;
  shutdown_handler = nullptr;
  if (handler) handler();
}

void clear_shutdown_handler() { shutdown_handler = nullptr; }

void run_crash_handler() {
  Handler handler = crash_handler;
  crash_handler = nullptr;
  if (handler) handler();
}

}  // namespace hosted

void set_shutdown_handler(void (*handler)()) { hosted::shutdown_handler = handler; }
void set_crash_handler(void (*handler)()) { hosted::crash_handler = handler; }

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
