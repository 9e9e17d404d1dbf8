// The end-to-end terminal session: a program on a pseudo-terminal whose
// output feeds a libvterm screen.
#include "tests/support/term_session.h"

#if !__has_include(<vterm.h>)
#error "the terminal session needs libvterm (Debian package libvterm-dev, installed by run.sh)"
#endif

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "terminal/cp437.h"
#include "tests/support/own_files.h"
#include "tests/support/scratch_dir.h"

// Runs a program on a pseudo-terminal and feeds what it writes to a libvterm screen that the
// accessors read. The constructor forks a session leader, which forks the program as its
// foreground job, reports its pid through a pipe and later ends the way the program ended. No
// thread reads in the background: output moves inside read_once(), which the waiting methods call
// between their checks, so the screen is as recent as the last read.
extern char** environ;

namespace testing_support {

using Clock = std::chrono::steady_clock;

// State shared by the session's methods. status stays -1 until reap() has collected the leader;
// after that neither pid may be signalled, because the system can reuse the numbers.
struct TermSession::Impl {
  pid_t pid = -1;         // the session leader standing in for a shell
  pid_t program = -1;     // the program, in its own foreground process group
  int master = -1;
  int slave = -1;     // kept open: the modes can be read after the exit
  int out_pipe = -1;  // standard output when it is not the terminal
  termios initial{};
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermScreenCallbacks callbacks{};
  bool cursor_visible = true;
  bool alt_screen = false;
  int status = -1;
  std::string output;
  std::string stdout_bytes;
  size_t counted = 0;
  ScratchDir own_files;  // the settings file of the build's own programs

  // Called while vterm_input_write() parses output, so both flags match the last bytes read.
  static int on_prop(VTermProp prop, VTermValue* val, void* user) {
    Impl* self = static_cast<Impl*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = val->boolean;
    if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen = val->boolean;
    return 1;
  }

  // Sends libvterm's answers to the program's queries, such as a cursor position request, back
  // through the master, where they arrive as typed input. A short write is continued; an error
  // other than EINTR drops the rest.
  static void on_reply(const char* s, size_t len, void* user) {
    Impl* self = static_cast<Impl*>(user);
    while (len > 0) {
      ssize_t n = ::write(self->master, s, len);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return;
      }
      s += n;
      len -= static_cast<size_t>(n);
    }
  }

  // Collects the leader at most once. A normal exit gives its code and a signal gives 128 plus its
  // number, so SIGKILL (9) reads as 137. Without block, a leader that still runs leaves status at
  // -1.
  void reap(bool block) {
    if (pid < 0 || status >= 0) return;
    int st = 0;
    pid_t r = waitpid(pid, &st, block ? 0 : WNOHANG);
    if (r == pid) status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

  // One read of whatever is ready, waiting up to ms. True when bytes came.
  bool read_once(int ms) {
    pollfd fds[2] = {{master, POLLIN, 0}, {out_pipe, POLLIN, 0}};
    nfds_t n = out_pipe >= 0 ? 2 : 1;
    int r = ::poll(fds, n, ms);
    if (r <= 0) return false;
    bool got = false;
    char buf[8192];
    if (fds[0].revents & POLLIN) {
      ssize_t k = ::read(master, buf, sizeof buf);
      if (k > 0) {
        output.append(buf, static_cast<size_t>(k));
        vterm_input_write(vt, buf, static_cast<size_t>(k));
        got = true;
      }
    }
    // POLLHUP counts too, because a pipe whose writers are gone may report nothing else. The read
    // then returns 0 and the pipe is closed, or later polls would return at once instead of
    // waiting.
    if (n == 2 && (fds[1].revents & (POLLIN | POLLHUP))) {
      ssize_t k = ::read(out_pipe, buf, sizeof buf);
      if (k > 0) {
        stdout_bytes.append(buf, static_cast<size_t>(k));
        got = true;
      } else if (k == 0) {
        ::close(out_pipe);
        out_pipe = -1;
      }
    }
    return got;
  }
};

namespace {

// Builds the environment in layers: the test's own, the fixed settings, then o.env in order. Each
// name is dropped before it is set, so the last change to a name wins.
std::vector<std::string> child_environment(const TermOptions& o) {
  std::vector<std::string> env;
  auto drop = [&env](std::string_view name) {
    std::erase_if(env, [&](const std::string& e) {
      // The check for '=' protects longer names: dropping TERM leaves TERMINFO=x alone, since the
      // character after TERM is I.
      return e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=';
    });
  };
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const char* name : {"TERM", "LC_ALL", "LINES", "COLUMNS", "NO_COLOR", "TMUX", "ESCDELAY"}) drop(name);
  env.push_back("TERM=" + o.term);
  env.push_back("LC_ALL=C.UTF-8");
  for (const std::string& change : o.env) {
    size_t eq = change.find('=');
    // For a bare NAME, eq is npos and substr() gives the whole string, so the variable is dropped
    // and nothing replaces it.
    drop(change.substr(0, eq));
    if (eq != std::string::npos) env.push_back(change);
  }
  return env;
}

// Replaces the child with the program, or exits with 126 when cwd cannot be entered and 127 when
// execve() fails. argv and envp point into o and env, which must stay unchanged until then.
[[noreturn]] void exec_child(const TermOptions& o, const std::vector<std::string>& env, int out_write) {
  // The copy made by dup2() is not close-on-exec, so the program keeps it while the original pipe
  // end closes at execve().
  if (out_write >= 0) ::dup2(out_write, STDOUT_FILENO);
  if (o.stdin_from_null) {
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
  }
  if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) _exit(126);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(o.path.c_str()));
  for (const std::string& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::execve(o.path.c_str(), argv.data(), envp.data());
  _exit(127);
}

// The session leader: like a shell, it runs the program as the foreground
// job in a process group of its own (so that job control signals work as
// they do under a shell), tells the test its pid, and ends as it ended.
[[noreturn]] void run_as_shell(const TermOptions& o, const std::vector<std::string>& env, int out_write, int pid_write) {
  pid_t program = ::fork();
  if (program < 0) _exit(125);
  // The child moves to its own group and is then in the background, where tcsetpgrp() would stop
  // it with SIGTTOU; hence the signal is ignored around the call. The default is put back because
  // ignored signals stay ignored across execve().
  if (program == 0) {
    ::close(pid_write);
    ::signal(SIGTTOU, SIG_IGN);
    ::setpgid(0, 0);
    ::tcsetpgrp(STDIN_FILENO, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
    exec_child(o, env, out_write);
  }
  ::setpgid(program, program);
  // Both sides of the fork call setpgid(), so the group exists before the test learns the pid,
  // whichever process runs first.
  ssize_t ignored = ::write(pid_write, &program, sizeof program);
  (void)ignored;
  ::close(pid_write);
  // Ignored after the fork, so the program does not inherit this. The leader has to survive such
  // signals to collect the program's status.
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGTERM}) ::signal(sig, SIG_IGN);
  int st = 0;
  // Without WUNTRACED a stopped program does not end this wait; its exit or death does.
  while (::waitpid(program, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st)) _exit(WEXITSTATUS(st));
  // Dies of the same signal, with its default action restored first, so that reap() sees a signal
  // death: SIGTERM (15) becomes 143.
  int sig = WTERMSIG(st);
  ::signal(sig, SIG_DFL);
  ::kill(::getpid(), sig);
  // Reached if the signal did not end the leader; the exit code gives reap() the same number.
  _exit(128 + sig);
}

}  // namespace

TermSession::TermSession(const TermOptions& options) : impl_(new Impl) {
  Impl& s = *impl_;
  TermOptions o = options;
  o.args = with_own_settings(o.path, o.args, s.own_files.path());
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(o.rows);
  ws.ws_col = static_cast<unsigned short>(o.cols);
  if (::openpty(&s.master, &s.slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
  ::fcntl(s.master, F_SETFD, FD_CLOEXEC);
  ::fcntl(s.slave, F_SETFD, FD_CLOEXEC);
  ::tcgetattr(s.slave, &s.initial);
  int pipe_fds[2] = {-1, -1};
  if (o.stdout_to_pipe && ::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int pid_pipe[2] = {-1, -1};
  if (::pipe2(pid_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env = child_environment(o);

  s.vt = vterm_new(o.rows, o.cols);
  vterm_set_utf8(s.vt, 1);
  vterm_output_set_callback(s.vt, &Impl::on_reply, &s);
  s.screen = vterm_obtain_screen(s.vt);
  // libvterm keeps a pointer to this struct, so it lives in Impl rather than on the stack.
  s.callbacks.settermprop = &Impl::on_prop;
  vterm_screen_set_callbacks(s.screen, &s.callbacks, &s);
  // Gives libvterm an alternate buffer, so that a switch to it is followed and reported to
  // on_prop().
  vterm_screen_enable_altscreen(s.screen, 1);
  vterm_screen_reset(s.screen, 1);

  s.pid = ::fork();
  if (s.pid < 0) throw std::runtime_error("fork failed");
  if (s.pid == 0) {
    ::close(s.master);
    ::close(pid_pipe[0]);
    // Makes the child a session leader with the slave as its controlling terminal and standard
    // streams, which tcsetpgrp() on STDIN_FILENO relies on.
    if (::login_tty(s.slave) != 0) _exit(125);
    run_as_shell(o, env, pipe_fds[1], pid_pipe[1]);
  }
  // While the test held a write end, out_pipe would not reach end of file.
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  ::close(pid_pipe[1]);
  // Blocks until the leader reports the pid. With the test's write end closed, a leader that dies
  // first ends the read with 0 bytes, and program becomes -1.
  ssize_t got = ::read(pid_pipe[0], &s.program, sizeof s.program);
  if (got != static_cast<ssize_t>(sizeof s.program)) s.program = -1;
  ::close(pid_pipe[0]);
  s.out_pipe = pipe_fds[0];
}

TermSession::~TermSession() {
  Impl& s = *impl_;
  if (s.pid > 0 && s.status < 0) {
    // Killed separately, since a program that ignores the hangup could outlive its leader.
    if (s.program > 0) ::kill(s.program, SIGKILL);
    ::kill(s.pid, SIGKILL);
    s.reap(true);
  }
  if (s.vt) vterm_free(s.vt);
  for (int fd : {s.master, s.slave, s.out_pipe})
    if (fd >= 0) ::close(fd);
}

pid_t TermSession::pid() const { return impl_->program; }

void TermSession::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(impl_->master, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        impl_->read_once(5);  // let the program drain its input
        continue;
      }
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void TermSession::pump(int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    // read_once() returns as soon as bytes come, so the wait is worked out again from the fixed
    // end time.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    impl_->read_once(static_cast<int>(left));
  }
  impl_->reap(false);
}

bool TermSession::wait_until(const std::function<bool(const TermSession&)>& pred, int timeout_ms) {
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // Takes in all pending output first, so pred judges the newest screen, and does so once even
    // with a timeout of 0.
    while (impl_->read_once(0)) {
    }
    if (pred(*this)) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    // Capped at 50 ms so that pred is tried again without new output; it may depend on something
    // else, such as exit_status().
    impl_->read_once(static_cast<int>(std::min<long long>(left, 50)));
    impl_->reap(false);
  }
}

bool TermSession::wait_for_text(std::string_view utf8, int timeout_ms) {
  return wait_until([utf8](const TermSession& s) { return s.screen_contains(utf8); }, timeout_ms);
}

bool TermSession::wait_quiet(int quiet_ms, int timeout_ms) {
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  auto last = Clock::now();
  while (Clock::now() < end) {
    // Each read restarts the quiet period: with quiet_ms 200 and the last bytes at 150 ms, the
    // wait ends at about 350 ms.
    if (impl_->read_once(10)) last = Clock::now();
    if (Clock::now() - last >= std::chrono::milliseconds(quiet_ms)) return true;
  }
  return false;
}

bool TermSession::wait_input_taken(int timeout_ms) {
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < end) {
    int waiting = 0;
    if (::ioctl(impl_->slave, FIONREAD, &waiting) == 0 && waiting == 0) return true;
    // Output is read meanwhile, because a program blocked on a full terminal would not get to its
    // input.
    impl_->read_once(5);
  }
  return false;
}

int TermSession::rows() const {
  int r = 0, c = 0;
  vterm_get_size(impl_->vt, &r, &c);
  return r;
}

int TermSession::cols() const {
  int r = 0, c = 0;
  vterm_get_size(impl_->vt, &r, &c);
  return c;
}

namespace {

int colour_index(const VTermColor& c, bool foreground) {
  // Tested first, because a default colour in libvterm also carries an ordinary colour value and
  // would pass for one.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;
}

// ANSI palette order to PC order: red and blue trade places.
int ansi_to_pc(int ansi) { return (ansi & 0x8) | ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); }

}  // namespace

TermCell TermSession::cell(int row, int col) const {
  VTermScreenCell c{};
  TermCell out;
  // A position outside the screen gives the default TermCell, a space in default colours.
  if (!vterm_screen_get_cell(impl_->screen, VTermPos{row, col}, &c)) return out;
  out.ch = c.chars[0] ? static_cast<char32_t>(c.chars[0]) : U' ';
  out.fg = colour_index(c.fg, true);
  out.bg = colour_index(c.bg, false);
  out.bold = c.attrs.bold;
  out.blink = c.attrs.blink;
  out.reverse = c.attrs.reverse;
  out.underline = c.attrs.underline != 0;
  return out;
}

std::string TermSession::row_text(int row) const {
  std::string text;
  for (int col = 0; col < cols(); ++col) hosted::append_utf8(text, cell(row, col).ch);
  return text;
}

std::string TermSession::row_cp437(int row) const {
  std::string text;
  for (int col = 0; col < cols(); ++col) {
    int code = hosted::cp437_code(cell(row, col).ch);
    text += code < 0 ? '?' : static_cast<char>(code);
  }
  return text;
}

bool TermSession::screen_contains(std::string_view utf8) const {
  // Rows are searched one by one, so text that wraps onto the next row is not found.
  for (int row = 0; row < rows(); ++row)
    if (row_text(row).find(utf8) != std::string::npos) return true;
  return false;
}

std::string TermSession::screen_text() const {
  std::string text;
  for (int row = 0; row < rows(); ++row) text += row_text(row) + "\n";
  return text;
}

int TermSession::pc_attribute(int row, int col) const {
  TermCell c = cell(row, col);
  // ANSI 4 (blue) becomes PC 1 and ANSI 1 (red) becomes 4. RGB colours and indexes from 16 up read
  // as the defaults, 7 on 0.
  int fg = c.fg < 0 ? 7 : c.fg < 16 ? ansi_to_pc(c.fg) : 7;
  int bg = c.bg < 0 ? 0 : c.bg < 16 ? ansi_to_pc(c.bg) & 7 : 0;
  // Bold white on blue gives foreground 15 and background 1, so 0x1F. Bold comes before the swap,
  // so in a reversed cell the bright bit moves to the background, where the mask drops it; a plain
  // reversed cell gives 0x70.
  if (c.bold) fg |= 8;
  if (c.reverse) std::swap(fg, bg);
  return (c.blink ? 0x80 : 0) | (bg & 7) << 4 | fg;
}

std::pair<int, int> TermSession::cursor() const {
  VTermPos p{};
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &p);
  return {p.row, p.col};
}

bool TermSession::cursor_visible() const { return impl_->cursor_visible; }
bool TermSession::alt_screen() const { return impl_->alt_screen; }

void TermSession::resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // Done before the ioctl raises SIGWINCH, so the redraw it causes meets a screen of the new size.
  vterm_set_size(impl_->vt, rows, cols);
  ::ioctl(impl_->master, TIOCSWINSZ, &ws);
}

void TermSession::signal(int sig) {
  if (impl_->program > 0 && impl_->status < 0) ::kill(impl_->program, sig);
}

bool TermSession::running() {
  impl_->reap(false);
  return impl_->status < 0;
}

bool TermSession::wait_exit(int timeout_ms) {
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    impl_->reap(false);
    if (impl_->status >= 0) break;
    if (Clock::now() >= end) return false;
    // Keeps reading, since a program blocked on a full terminal could not end.
    impl_->read_once(10);
  }
  // Bytes written just before the end may still be queued, so reading goes on until a read brings
  // none.
  while (impl_->read_once(20)) {
  }
  return true;
}

int TermSession::exit_status() const { return impl_->status; }
const std::string& TermSession::output() const { return impl_->output; }
const std::string& TermSession::captured_stdout() const { return impl_->stdout_bytes; }

size_t TermSession::take_output_count() {
  size_t n = impl_->output.size() - impl_->counted;
  impl_->counted = impl_->output.size();
  return n;
}

std::string TermSession::restore_problems() const {
  std::string problems;
  termios now{};
  if (::tcgetattr(impl_->slave, &now) != 0) return "termios unreadable";
  const termios& was = impl_->initial;
  if (now.c_iflag != was.c_iflag) problems += "input modes differ; ";
  if (now.c_oflag != was.c_oflag) problems += "output modes differ; ";
  if (now.c_lflag != was.c_lflag) problems += "local modes differ; ";
  if (now.c_cflag != was.c_cflag) problems += "control modes differ; ";
  if (std::memcmp(now.c_cc, was.c_cc, sizeof now.c_cc) != 0) problems += "control characters differ; ";
  // These flags reflect the output read so far, so call this after wait_exit(), which drains the
  // rest.
  if (!impl_->cursor_visible) problems += "cursor hidden; ";
  if (impl_->alt_screen) problems += "alternate screen still on; ";
  return problems;
}

namespace keys {

std::string f(int n) {
  // The numbers have gaps: F5 is 15 but F6 is 17, and F10 is 21 but F11 is 23.
  static const char* const seq[] = {"\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~", "\x1b[17~",
                                    "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~"};
  // Outside 1 to 12 the result is empty, and send() then writes nothing.
  return n >= 1 && n <= 12 ? seq[n - 1] : "";
}

std::string alt_f(int n) {
  // The 3 is xterm's modifier code for Alt: F5 changes from ESC [15~ to ESC [15;3~, and F1 from
  // ESC O P to ESC [1;3P.
  static const char* const seq[] = {"\x1b[1;3P",  "\x1b[1;3Q",  "\x1b[1;3R",  "\x1b[1;3S",
                                    "\x1b[15;3~", "\x1b[17;3~", "\x1b[18;3~", "\x1b[19;3~",
                                    "\x1b[20;3~", "\x1b[21;3~", "\x1b[23;3~", "\x1b[24;3~"};
  return n >= 1 && n <= 12 ? seq[n - 1] : "";
}

std::string alt(char c) { return std::string("\x1b") + c; }

}  // namespace keys

}  // namespace testing_support
