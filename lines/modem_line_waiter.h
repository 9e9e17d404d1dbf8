// Waits for a serial device's modem input lines (CTS, DSR, RI, CD) to change
// on a thread of its own, since the kernel's wait for them (TIOCMIWAIT)
// blocks and cannot be polled, and makes a descriptor readable when one
// does: the machine's poll then wakes for a change, never on a clock.
#pragma once
#include <atomic>
#include <thread>

namespace hosted {

class ModemLineWaiter {
 public:
  // Blocks until the lines of fd change: 0 after a change, an errno value
  // otherwise (EINTR when woken by a signal).
  using WaitFn = int (*)(int fd);
  static int wait_for_change(int fd);  // TIOCMIWAIT on every input line

  explicit ModemLineWaiter(WaitFn wait = wait_for_change);
  ~ModemLineWaiter();
  ModemLineWaiter(const ModemLineWaiter&) = delete;
  ModemLineWaiter& operator=(const ModemLineWaiter&) = delete;

  // Starts waiting on fd; false when no thread could be started.
  bool start(int fd);
  // Ends the wait and the thread; the descriptor may be closed afterwards
  // (a thread still inside the wait would keep the device open).
  void stop();
  bool running() const { return thread_.joinable(); }
  // Readable when something is to be taken.
  int event_fd() const { return event_fd_; }

  enum class Event { none, changed, unsupported, failed };
  // What happened since the last call: the lines changed; the device cannot
  // be waited on (the thread has ended, the lines must be read on a clock);
  // the wait failed (the thread has ended: a device gone, most likely).
  Event take();

 private:
  void run(int fd);
  void notify();

  WaitFn wait_;
  std::thread thread_;
  int event_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ended_{false};
  std::atomic<int> result_{0};  // the errno value that ended the thread
};

}  // namespace hosted
