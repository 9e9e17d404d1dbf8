// Terminal signal handlers: async-signal-safe records and a self-pipe.
#include "terminal/terminal_signals.h"

#include "pc/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace hosted {
namespace {

volatile std::sig_atomic_t recorded = 0;
int pipe_fds[2] = {-1, -1};
bool installed = false;

// What the crash handler restores; written before the handler is armed.
int crash_fd = -1;
termios crash_modes{};
char crash_bytes[256];
size_t crash_length = 0;

constexpr int OWN_SIGNALS[] = {SIGWINCH, SIGTSTP, SIGCONT};
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr int CRASH_COUNT = sizeof CRASH_SIGNALS / sizeof CRASH_SIGNALS[0];
struct sigaction previous_own[3];
struct sigaction previous_crash[CRASH_COUNT];
bool crash_armed[CRASH_COUNT] = {};

void on_signal(int sig) {
  int saved_errno = errno;
  recorded = recorded | (sig == SIGWINCH ? TERMINAL_RESIZED : sig == SIGTSTP ? TERMINAL_STOP : TERMINAL_CONT);
  char byte = 1;
  if (pipe_fds[1] >= 0) {
    ssize_t ignored = ::write(pipe_fds[1], &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

void on_crash(int sig) {
  // A fault cannot wait for the main loop. The program's routine only
  // writes what its buffers hold and closes its files; once, even if it
  // faults itself.
  run_crash_handler();
  if (crash_fd >= 0) {
    ::tcsetattr(crash_fd, TCSANOW, &crash_modes);
    ssize_t ignored = ::write(crash_fd, crash_bytes, crash_length);
    (void)ignored;
  }
  // The handler was installed with SA_RESETHAND: the signal now takes its
  // default course once this returns (a fault recurs, a raise is pending).
  ::raise(sig);
}

void arm_fault_signals() {
  struct sigaction crash {};
  crash.sa_handler = on_crash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND;
  for (int i = 0; i < CRASH_COUNT; ++i) {
    struct sigaction current {};
    sigaction(CRASH_SIGNALS[i], nullptr, &current);
    // Leave handlers of others (a sanitizer's, a debugger's) alone.
    crash_armed[i] = current.sa_handler == SIG_DFL && !(current.sa_flags & SA_SIGINFO);
    if (crash_armed[i]) sigaction(CRASH_SIGNALS[i], &crash, &previous_crash[i]);
  }
}

bool faults_only = false;

}  // namespace

void fault_signals_install() {
  if (installed || faults_only) return;
  crash_fd = -1;
  arm_fault_signals();
  faults_only = true;
}

void terminal_signals_install(int tty_fd, const termios& saved, const std::string& restore_bytes) {
  if (installed) return;
  if (pipe_fds[0] < 0 && ::pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) pipe_fds[0] = pipe_fds[1] = -1;
  crash_fd = tty_fd;
  crash_modes = saved;
  crash_length = std::min(restore_bytes.size(), sizeof crash_bytes);
  std::memcpy(crash_bytes, restore_bytes.data(), crash_length);

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(OWN_SIGNALS[i], &sa, &previous_own[i]);

  if (!faults_only) arm_fault_signals();
  installed = true;
}

void terminal_signals_remove() {
  if (!installed) return;
  for (int i = 0; i < 3; ++i) sigaction(OWN_SIGNALS[i], &previous_own[i], nullptr);
  for (int i = 0; i < CRASH_COUNT; ++i)
    if (crash_armed[i]) sigaction(CRASH_SIGNALS[i], &previous_crash[i], nullptr);
  crash_fd = -1;
  installed = false;
  faults_only = false;
  terminal_signals_take();
}

int terminal_wake_fd() { return pipe_fds[0]; }

unsigned terminal_signals_take() {
  char buf[64];
  while (pipe_fds[0] >= 0 && ::read(pipe_fds[0], buf, sizeof buf) > 0) {
  }
  sigset_t own, was;
  sigemptyset(&own);
  for (int sig : OWN_SIGNALS) sigaddset(&own, sig);
  sigprocmask(SIG_BLOCK, &own, &was);
  unsigned bits = static_cast<unsigned>(recorded);
  recorded = 0;
  sigprocmask(SIG_SETMASK, &was, nullptr);
  return bits;
}

void stop_process() {
  struct sigaction dfl {}, old {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &old);
  sigset_t set, was;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, &was);
  ::raise(SIGTSTP);  // stopped here until continued
  sigprocmask(SIG_SETMASK, &was, nullptr);
  sigaction(SIGTSTP, &old, nullptr);
}

}  // namespace hosted
