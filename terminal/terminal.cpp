// Taking over the real terminal for the console, and giving it back at
// every way out: a normal end, program_exit, an exception, a shutdown signal
// (all through terminal_close), exit() (at exit) and a crash (the crash
// handler of the terminal signals).
#include "terminal/terminal.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "terminal/console_state.h"
#include "pc/machine.h"
#include "terminal/terminal_renderer.h"
#include "terminal/video_choice.h"

namespace hosted {
namespace {

std::unique_ptr<TerminalRenderer>& renderer() {
  static auto* r = new std::unique_ptr<TerminalRenderer>;
  return *r;
}

// The user's character type: the glyphs are UTF-8 where it is UTF-8, ASCII
// and the terminal's line-drawing set where it is not.
void use_users_characters() { std::setlocale(LC_CTYPE, ""); }

void close_at_exit() {
  if (!renderer()) return;
  terminal_close();
  ConsoleState& c = console();
  std::fputs(c.held_output.c_str(), stdout);
  c.held_output.clear();
}

}  // namespace

bool terminal_open() {
  ConsoleState& c = console();
  if (!renderer() && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    use_users_characters();
    renderer() = TerminalRenderer::open(STDIN_FILENO, STDOUT_FILENO, colour_refused(std::getenv("NO_COLOR")));
    if (!renderer()) {
      const char* term = std::getenv("TERM");
      std::fprintf(stderr, "The terminal (TERM=%s) cannot be driven: its type is unknown or it has no cursor addressing.\n",
                   term ? term : "");
    }
    static bool registered = false;
    if (renderer() && !registered) registered = std::atexit(close_at_exit) == 0;
  }
  TerminalRenderer* r = renderer().get();
  c.state = video_state_for(r != nullptr, r && r->shows_colours());
  if (r) {
    add_participant(r);
    c.owns_terminal = true;
  }
  return r != nullptr;
}

void terminal_close() {
  std::unique_ptr<TerminalRenderer>& r = renderer();
  if (r) {
    r->close();
    remove_participant(r.get());
    r.reset();
  }
  console().owns_terminal = false;
}

}  // namespace hosted
