// The modem-line waiter: a change wakes the poll, stopping ends a thread that
// is inside a blocking wait, and a driver that cannot wait or a device that
// fails is reported once the thread has ended.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "lines/modem_line_waiter.h"

namespace {

using hosted::ModemLineWaiter;
using Event = ModemLineWaiter::Event;

// A wait that blocks the way the kernel's does: a read of a pseudo-terminal
// returns when the other side writes (a change) or when a signal comes.
int blocking_fd = -1;
int read_as_wait(int) {
  char c;
  ssize_t k = ::read(blocking_fd, &c, 1);
  return k == 1 ? 0 : k < 0 ? errno : EIO;
}
int cannot_wait(int) { return ENOTTY; }
int device_gone(int) { return EIO; }

bool readable_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

struct Pty {
  int master = -1, slave = -1;
  Pty() {
    termios raw{};
    cfmakeraw(&raw);
    EXPECT_EQ(::openpty(&master, &slave, nullptr, &raw, nullptr), 0);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
};

TEST(ModemLineWaiter, AChangeWakesThePollAndStoppingEndsABlockedWait) {
  Pty pty;
  blocking_fd = pty.slave;
  ModemLineWaiter w(read_as_wait);
  ASSERT_TRUE(w.start(pty.slave));
  EXPECT_FALSE(readable_within(w.event_fd(), 100));
  EXPECT_EQ(w.take(), Event::none);
  for (int change = 0; change < 3; ++change) {
    ASSERT_EQ(::write(pty.master, "x", 1), 1);
    ASSERT_TRUE(readable_within(w.event_fd(), 2000)) << change;
    EXPECT_EQ(w.take(), Event::changed);
    EXPECT_TRUE(w.running());
  }
  // Inside the blocking wait now; stop must end it.
  auto t0 = std::chrono::steady_clock::now();
  w.stop();
  EXPECT_FALSE(w.running());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  // Started again on the same descriptor, it waits again.
  ASSERT_TRUE(w.start(pty.slave));
  ASSERT_EQ(::write(pty.master, "y", 1), 1);
  ASSERT_TRUE(readable_within(w.event_fd(), 2000));
  EXPECT_EQ(w.take(), Event::changed);
}

TEST(ModemLineWaiter, AWaitThatCannotBeMadeOrFailsEndsTheThread) {
  struct {
    ModemLineWaiter::WaitFn wait;
    Event event;
  } cases[] = {{cannot_wait, Event::unsupported}, {device_gone, Event::failed}};
  for (const auto& c : cases) {
    ModemLineWaiter w(c.wait);
    ASSERT_TRUE(w.start(0));
    ASSERT_TRUE(readable_within(w.event_fd(), 2000));
    EXPECT_EQ(w.take(), c.event);
    EXPECT_FALSE(w.running());
  }
}

TEST(ModemLineWaiter, APseudoTerminalHasNoLinesToWaitOn) {
  Pty pty;
  EXPECT_EQ(ModemLineWaiter::wait_for_change(pty.slave), ENOTTY);
}

}  // namespace
