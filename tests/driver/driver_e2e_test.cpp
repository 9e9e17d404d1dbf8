// The monitor on a real terminal with its ports on pseudo-terminals: what a
// program on the other end of COM1 sends shows in the windows, what is typed
// comes out on the line, the modem lines follow the peer, and XON/XOFF from
// the peer holds and releases what is typed.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/driver/monitor_copy.h"
#include "tests/support/keys_taken.h"
#include "tests/support/term_session.h"

namespace {

using driver_testing::MonitorCopy;
using testing_support::TermOptions;
using testing_support::TermSession;
namespace keys = testing_support::keys;

// Two ports at 9600 in the default geometry: window 1 is rows 1 to 9 with its
// status row 10, the combined window rows 21 and 22.
constexpr int STATUS1 = 10;
constexpr int COMBINED = 21;

TermOptions monitor_in(const MonitorCopy& m) {
  TermOptions o;
  o.path = m.exe;
  o.cwd = m.dir;
  return o;
}

// Reads what the monitor sends on a link, keeping its terminal drained.
std::string collect(TermSession& s, int fd, size_t want, int timeout_ms) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (got.size() < want && std::chrono::steady_clock::now() < end) {
    s.pump(5);
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

void write_all(int fd, const std::string& bytes) { ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

std::string at(const TermSession& s, int row, int col, size_t n) { return s.row_cp437(row).substr(col, n); }

struct Running {
  MonitorCopy copy;
  std::unique_ptr<TermSession> s;
  explicit Running(void (*adjust)() = nullptr) {
    copy.write_config(2, 9600, adjust);
    s = std::make_unique<TermSession>(monitor_in(copy));
  }
  bool started() { return s->wait_for_text("03F8,9600,N,8,1"); }
};

TEST(DriverOnTerminal, BytesFromAnotherProgramShowInBothWindowsInPortZerosColours) {
  Running r;
  ASSERT_TRUE(r.started()) << r.s->screen_text();
  pid_t child = fork();
  if (child == 0) {
    int fd = r.copy.open_link(1, O_WRONLY | O_NOCTTY);
    const char bytes[] = "Hi\x01\x7f!";
    _exit(::write(fd, bytes, 5) == 5 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(status, 0);
  const std::string shown = "Hi[SOH]{7F}!";
  ASSERT_TRUE(r.s->wait_until([&](const TermSession& t) { return at(t, COMBINED, 0, shown.size()) == shown; }))
      << r.s->screen_text();
  EXPECT_EQ(at(*r.s, 1, 0, shown.size()), shown);
  for (int row : {1, COMBINED}) {
    EXPECT_EQ(r.s->pc_attribute(row, 0), 0x02) << row;   // printable: color1
    EXPECT_EQ(r.s->pc_attribute(row, 2), 0x04) << row;   // mnemonic: color2
    EXPECT_EQ(r.s->pc_attribute(row, 11), 0x02) << row;
  }
  EXPECT_EQ(at(*r.s, STATUS1, 19, 8), "       5");
}

std::string modem_indicators(const TermSession& t) {
  return at(t, STATUS1, 2, 2) + at(t, STATUS1, 6, 2) + at(t, STATUS1, 10, 3) + at(t, STATUS1, 14, 3);
}

TEST(DriverOnTerminal, ModemLinesLightWhileAProgramHoldsTheLink) {
  Running r;
  ASSERT_TRUE(r.started()) << r.s->screen_text();
  EXPECT_EQ(modem_indicators(*r.s), std::string(10, ' '));
  int fd = r.copy.open_link(1);
  EXPECT_TRUE(r.s->wait_until([](const TermSession& t) { return modem_indicators(t) == "CD  DSRCTS"; }))
      << r.s->screen_text();
  ::close(fd);
  EXPECT_TRUE(r.s->wait_until([](const TermSession& t) { return modem_indicators(t) == std::string(10, ' '); }))
      << r.s->screen_text();
}

// With a loopback plug on COM1 what is typed comes straight back: keys,
// function-key strings and Ctrl-C all go out on the line as bytes, and the
// plug's looped DTR and RTS light CD, DSR and CTS.
TEST(DriverOnTerminal, TypedKeysGoOutOnTheLineThroughALoopbackPlug) {
  MonitorCopy copy;
  copy.write_config(2, 9600);
  copy.write_wiring("0x3F8 4 loopback\n0x2F8 3 loopback\n");
  TermSession s(monitor_in(copy));
  ASSERT_TRUE(s.wait_for_text("03F8,9600,N,8,1")) << s.screen_text();
  EXPECT_TRUE(s.wait_until([](const TermSession& t) { return modem_indicators(t) == "CD  DSRCTS"; }));
  s.send("ab");
  s.send(keys::f(1));
  s.send(keys::f(2));
  s.send("\x03");  // Ctrl-C is a byte for the line, not an interrupt
  const std::string shown = "ab[ENQ][DLE]A2[CR][ETX]";
  EXPECT_TRUE(s.wait_until([&](const TermSession& t) { return at(t, 1, 0, shown.size()) == shown; }))
      << s.screen_text();
  EXPECT_EQ(at(s, STATUS1, 19, 8), "       8");
  // Still running and reading keys after the Ctrl-C.
  ASSERT_TRUE(testing_support::monitor_took_keys(s)) << s.screen_text();
  ASSERT_TRUE(s.running());
  s.send(keys::alt('x'));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
}

TEST(DriverOnTerminal, TypedAndFunctionKeysGoOutOnTheLine) {
  Running r;
  ASSERT_TRUE(r.started()) << r.s->screen_text();
  int fd = r.copy.open_link(1);
  ASSERT_TRUE(r.s->wait_until([](const TermSession& t) { return modem_indicators(t) == "CD  DSRCTS"; }));
  r.s->send("ab");
  r.s->send(keys::f(1));
  r.s->send(keys::f(2));
  r.s->send("\x03");  // Ctrl-C is a byte for the line, not an interrupt
  EXPECT_EQ(collect(*r.s, fd, 8, 5000), "ab\x05\x10"
                                        "A2\r\x03");
  // Still running and reading keys after the Ctrl-C.
  ASSERT_TRUE(testing_support::monitor_took_keys(*r.s)) << r.s->screen_text();
  EXPECT_TRUE(r.s->running());
  ::close(fd);
  r.s->send(keys::alt('x'));
  ASSERT_TRUE(r.s->wait_exit());
  EXPECT_EQ(r.s->exit_status(), 0);
}

TEST(DriverOnTerminal, PeerXoffHoldsTypedBytesAndXonReleasesEveryOne) {
  Running r([] { ports[0].handshake = 'X'; });
  ASSERT_TRUE(r.started()) << r.s->screen_text();
  int fd = r.copy.open_link(1);
  write_all(fd, "\x13");
  ASSERT_TRUE(r.s->wait_until([](const TermSession& t) { return at(t, STATUS1, 45, 2) == "<0"; }))
      << r.s->screen_text();

  std::string typed;
  for (int i = 0; i < 400; ++i) typed += static_cast<char>('!' + i % 90);
  r.s->send(typed);
  // Every typed byte is in the send queue; none goes out while held (at
  // 9600 baud the first would be on the line within a few milliseconds).
  ASSERT_TRUE(testing_support::monitor_took_keys(*r.s)) << r.s->screen_text();
  EXPECT_EQ(collect(*r.s, fd, 1, 700), "");

  write_all(fd, "\x11");
  EXPECT_EQ(collect(*r.s, fd, typed.size(), 5000), typed);
  EXPECT_EQ(at(*r.s, STATUS1, 45, 2), "<1");
  // The flow bytes were taken by flow control, not received as data.
  EXPECT_EQ(at(*r.s, STATUS1, 19, 8), "       0");
  ::close(fd);
}

}  // namespace
