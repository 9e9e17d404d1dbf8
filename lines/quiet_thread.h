// A helper thread that takes none of the process's signals: a signal sent
// to the process (SIGTERM, SIGHUP, a fault signal sent by kill) is then
// always handled by the machine's own thread, which ends the program in
// order and writes out the captures.
#pragma once
#include <signal.h>

#include <thread>
#include <utility>

namespace hosted {

// Starts f on a new thread with every signal blocked (the thread may
// unblock one of its own). Throws as std::thread does.
template <class F>
std::thread quiet_thread(F&& f) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    std::thread t(std::forward<F>(f));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return t;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
}

}  // namespace hosted
