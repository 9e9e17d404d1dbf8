// An end-to-end terminal session: runs a real program on a pseudo-terminal
// and keeps a terminal's view of what it drew (libvterm), so a test can read
// the screen as a user sees it, type keys and check how the program ended.
//
// Usage:
//   testing_support::TermOptions opt;
//   opt.path = TAPLINE_EXE;
//   opt.cwd = dir;                               // where COM1.. links appear
//   testing_support::TermSession s(opt);         // 25 x 80, xterm-256color
//   ASSERT_TRUE(s.wait_for_text("Alt-X"));       // UTF-8, anywhere on screen
//   EXPECT_EQ(s.row_cp437(0).substr(28, 5), "hello");
//   EXPECT_EQ(s.pc_attribute(0, 0), 0x1F);       // colours read back as PC
//   s.send(testing_support::keys::alt('x'));     // bytes as xterm sends them
//   ASSERT_TRUE(s.wait_exit());
//   EXPECT_EQ(s.exit_status(), 0);
//   EXPECT_EQ(s.restore_problems(), "");         // termios, cursor, alt screen
//
// Everything is single-threaded: the session reads the program's output only
// while one of its calls runs (wait_*, pump). Screen accessors show the state
// after the last read. The slave side stays open in the test, so the modes the
// program left behind can be read after it exits. As under a shell, the
// program runs as the foreground job (its own process group) of a session
// whose leader waits for it, so a stop signal stops it.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

struct TermOptions {
  std::string path;                  // the program
  std::vector<std::string> args;     // arguments after argv[0]
  std::string cwd;                   // working directory; empty: the test's
  // Environment changes over the test's own: "NAME=value" sets, "NAME"
  // removes. TERM and LC_ALL=C.UTF-8 are set first; LINES, COLUMNS and
  // NO_COLOR are removed first.
  std::vector<std::string> env;
  int rows = 25;
  int cols = 80;
  std::string term = "xterm-256color";  // or "xterm", "screen", "tmux-256color"
  bool stdout_to_pipe = false;  // standard output into a pipe (captured_stdout)
  bool stdin_from_null = false;  // standard input from /dev/null
};

// One cell as the terminal shows it.
struct TermCell {
  char32_t ch = U' ';  // first code point; an empty cell reads as a space
  int fg = -1;         // palette index 0-255; -1 the default colour; -2 RGB
  int bg = -1;
  bool bold = false, blink = false, reverse = false, underline = false;
};

class TermSession {
 public:
  explicit TermSession(const TermOptions& options);
  ~TermSession();  // ends the program (SIGKILL) if it still runs
  TermSession(const TermSession&) = delete;
  TermSession& operator=(const TermSession&) = delete;

  pid_t pid() const;  // the program's
  // Writes bytes to the terminal, as keys typed.
  void send(std::string_view bytes);
  // Reads the program's output for a while.
  void pump(int ms);
  // Reads output until pred holds (true) or timeout_ms passes (false). The
  // predicate is checked after every read and once at the start.
  bool wait_until(const std::function<bool(const TermSession&)>& pred, int timeout_ms = 10000);
  // Waits until the UTF-8 text appears on some row.
  bool wait_for_text(std::string_view utf8, int timeout_ms = 10000);
  // Waits until the output has been quiet for quiet_ms (at most timeout_ms).
  bool wait_quiet(int quiet_ms = 200, int timeout_ms = 10000);
  // Waits until the program has read every byte sent to it (the terminal's
  // input queue is empty), so that what it does next sees them as read.
  bool wait_input_taken(int timeout_ms = 10000);

  int rows() const;
  int cols() const;
  TermCell cell(int row, int col) const;  // 0-based
  std::string row_text(int row) const;    // UTF-8, one character per cell
  // The row mapped back through the PC character set: one byte per cell, '?'
  // for a glyph that has no PC code.
  std::string row_cp437(int row) const;
  bool screen_contains(std::string_view utf8) const;
  std::string screen_text() const;        // every row, '\n' after each
  // The cell's colours as a PC attribute byte (foreground 0-15 with bright
  // from SGR 90-97 or bold, background 0-7, blink as bit 7); the default
  // colours read as light grey on black.
  int pc_attribute(int row, int col) const;
  std::pair<int, int> cursor() const;     // 0-based row, column
  bool cursor_visible() const;
  bool alt_screen() const;                // the alternate screen is in use

  void resize(int rows, int cols);        // TIOCSWINSZ: the program gets SIGWINCH
  void signal(int sig);                   // to the program

  bool running();
  // Waits for the program to end; false when it still runs after timeout_ms.
  bool wait_exit(int timeout_ms = 10000);
  // The exit status, or 128 + the signal that ended it; -1 while running.
  int exit_status() const;
  // Everything the program wrote to the terminal so far, and (with
  // stdout_to_pipe) to standard output.
  const std::string& output() const;
  const std::string& captured_stdout() const;
  // Bytes written to the terminal since the last call of this function.
  size_t take_output_count();

  // What the program left wrong on the terminal (empty when nothing): the
  // termios modes differ from those it was started with, the cursor is
  // hidden, or the alternate screen is still on.
  std::string restore_problems() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The bytes xterm sends for common keys (normal cursor-key mode; with the
// keypad transmit mode on, arrows and Home/End use ESC O instead of ESC [).
namespace keys {
inline constexpr std::string_view up = "\x1b[A", down = "\x1b[B", right = "\x1b[C", left = "\x1b[D";
inline constexpr std::string_view home = "\x1b[H", end = "\x1b[F", pgup = "\x1b[5~", pgdn = "\x1b[6~";
inline constexpr std::string_view ctrl_home = "\x1b[1;5H", ctrl_end = "\x1b[1;5F", alt_pgdn = "\x1b[6;3~";
inline constexpr std::string_view shift_tab = "\x1b[Z", enter = "\r", backspace = "\x7f", tab = "\t", esc = "\x1b";
// F1 to F12, and with Alt.
std::string f(int n);
std::string alt_f(int n);
// Alt and a character: ESC then the character.
std::string alt(char c);
}  // namespace keys

}  // namespace testing_support
