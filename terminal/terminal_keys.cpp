// Key tables from the terminfo database.
#include "terminal/terminal_keys.h"

#include <fcntl.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

namespace hosted {
// Lays a description's key capabilities over the standard sequences; tigetstr's -1, for a name
// that is no string capability, becomes null like an absent one.
const char* terminal_string(const char* name) {
  const char* s = tigetstr(name);
  return s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

KeyTable current_terminal_keys() {
  KeyTable table = standard_keys();
  if (cur_term) add_described_keys(table, terminal_string);
  return table;
}

KeyTable described_terminal_keys(const char* term) {
  KeyTable table = standard_keys();
  TERMINAL* previous = cur_term;
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int err = 0;
  // Given err, setupterm returns on failure instead of exiting the process; success replaces
  // cur_term, hence previous.
  if (fd >= 0 && setupterm(term, fd, &err) == OK) {
    add_described_keys(table, terminal_string);
    // The table holds its own copies of the sequences, so their description can go.
    del_curterm(cur_term);
  }
  set_curterm(previous);
  if (fd >= 0) ::close(fd);
  return table;
}

}  // namespace hosted
