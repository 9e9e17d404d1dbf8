// The modem-line wait on its own thread, woken for stopping by a signal that
// interrupts the wait (installed without SA_RESTART, so the wait returns
// EINTR). SIGURG is used: it is sent to nobody here (no socket has an owner
// set), and its default action is to ignore it, so a stray one ends nothing.
#include "lines/modem_line_waiter.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "lines/quiet_thread.h"

namespace hosted {
namespace {

constexpr int WAKE_SIGNAL = SIGURG;

void on_wake_signal(int) {}

void install_wake_handler() {
  struct sigaction sa {};
  sa.sa_handler = on_wake_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the wait must return
  sigaction(WAKE_SIGNAL, &sa, nullptr);
}

}  // namespace

int ModemLineWaiter::wait_for_change(int fd) {
  int lines = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD;
  return ::ioctl(fd, TIOCMIWAIT, lines) == 0 ? 0 : errno;
}

ModemLineWaiter::ModemLineWaiter(WaitFn wait) : wait_(wait) {
  event_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

ModemLineWaiter::~ModemLineWaiter() {
  stop();
  if (event_fd_ >= 0) ::close(event_fd_);
}

bool ModemLineWaiter::start(int fd) {
  stop();
  if (event_fd_ < 0) return false;
  install_wake_handler();
  stopping_ = false;
  ended_ = false;
  result_ = 0;
  // The thread takes the wake signal whatever the starting thread blocks.
  try {
    thread_ = quiet_thread([this, fd] { run(fd); });
  } catch (...) {
    return false;
  }
  return true;
}

void ModemLineWaiter::run(int fd) {
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, WAKE_SIGNAL);
  pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
  while (!stopping_) {
    int e = wait_(fd);
    if (stopping_) break;
    if (e == 0) {
      notify();
    } else if (e != EINTR) {
      result_ = e;
      break;
    }
  }
  ended_ = true;
  notify();
}

void ModemLineWaiter::notify() {
  uint64_t one = 1;
  ssize_t ignored = ::write(event_fd_, &one, sizeof one);
  (void)ignored;
}

void ModemLineWaiter::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  // A signal sent just before the thread enters the wait is lost, so it is
  // sent again until the thread has ended.
  while (!ended_) {
    pthread_kill(thread_.native_handle(), WAKE_SIGNAL);
    ::usleep(500);
  }
  thread_.join();
  uint64_t count;
  while (::read(event_fd_, &count, sizeof count) > 0) {
  }
}

ModemLineWaiter::Event ModemLineWaiter::take() {
  uint64_t count = 0;
  bool any = ::read(event_fd_, &count, sizeof count) > 0;
  if (ended_ && thread_.joinable()) {
    thread_.join();
    int e = result_;
    return e == ENOTTY || e == EINVAL ? Event::unsupported : Event::failed;
  }
  return any ? Event::changed : Event::none;
}

}  // namespace hosted
