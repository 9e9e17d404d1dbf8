// The pseudo-terminal line as a terminal program meets it: the published
// link, bytes both ways, the modem lines following whether a program holds
// the slave, the rate and format on the slave, and the link rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <vector>

#include "pc/machine.h"
#include "lines/line_reader.h"
#include "lines/pty_backend.h"
#include "pc/uart_board.h"
#include "platform/io_ports.h"
#include "tests/hardware/line_test_support.h"

using namespace hosted;
using namespace line_tests;

namespace {

constexpr uint16_t B = 0x3F8;

std::string link_target(const std::string& link) {
  char buf[PATH_MAX];
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

class PtyLine : public ::testing::Test {
 protected:
  void SetUp() override { machine_reset(false); }
  void TearDown() override { remove_all_uarts(); }
  // COM1's pty at 115200 8N1 held open by a peer, its modem inputs up: the
  // peer's descriptor, or -1 when the line does not come up.
  static int held_com1() {
    uart_setup(B, 1, 0x03);
    int peer = open("COM1", O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (peer >= 0 && !wait_until([] { return (inp(B + 6) & 0xB0) == 0xB0; })) {
      close(peer);
      return -1;
    }
    return peer;
  }
  ScratchDir dir;
};

TEST_F(PtyLine, BytesBothWaysAndLinesFollowThePeer) {
  Uart& u = install_uart(B, 4, make_pty_backend("COM1"));
  std::string slave = link_target("COM1");
  ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
  uart_setup(B, 1, 0x03);
  EXPECT_TRUE(wait_until([] { return (inp(B + 6) & 0xB0) == 0; })) << "nobody holds the slave";
  EXPECT_EQ(u.backend().health().kind(), LineHealth::waiting);  // nothing wrong
  uart_send(B, "lost");  // no peer: goes nowhere

  int peer = open("COM1", O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(wait_until([] { return (inp(B + 6) & 0xB0) == 0xB0; })) << "CTS, DSR and CD on";
  EXPECT_EQ(u.backend().health().kind(), LineHealth::working);
  ASSERT_EQ(write(peer, "hello\r\n\x00\xff", 9), 9);
  EXPECT_EQ(uart_receive(B, 9), std::string("hello\r\n\x00\xff", 9)) << "raw: nothing translated";
  ASSERT_TRUE(uart_send(B, "world\n\x11\x13"));
  EXPECT_EQ(fd_receive(peer, 8), "world\n\x11\x13");
  close(peer);
  EXPECT_TRUE(wait_until([] { return (inp(B + 6) & 0xB0) == 0; })) << "lines drop when the program lets go";
  EXPECT_EQ(u.backend().report(), "");

  remove_all_uarts();
  struct stat st;
  EXPECT_NE(lstat("COM1", &st), 0) << "link removed at the end";
}

// The line's one entry in a round (so that an entry a backend adds after it
// keeps its place): its input is the reading thread's, so the entry waits
// on nothing unless output waits for room.
bool one_blank_entry(Uart& u) {
  std::vector<pollfd> fds;
  u.add_fds(fds);
  return fds.size() == 1 && fds[0].fd == -1;
}

// The reading thread reads the line as the peer writes, whatever the wire
// already holds: everything arrives, in order.
TEST_F(PtyLine, ABusyLineIsReadAsItComesAndLosesNothing) {
  Uart& u = install_uart(B, 4, make_pty_backend("COM1"));
  int peer = held_com1();
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(one_blank_entry(u));
  EXPECT_TRUE(line_reader_running());
  std::string sent;
  for (int i = 0; i < 4000; ++i) sent.push_back(static_cast<char>(i * 7 % 251));
  ASSERT_EQ(write(peer, sent.data(), 2000), 2000);
  ASSERT_TRUE(wait_until([&u] { return u.state().rx_run && u.state().wire.size() > 200; }));
  ASSERT_EQ(write(peer, sent.data() + 2000, 2000), 2000);
  EXPECT_EQ(uart_receive(B, 4000), sent);
  EXPECT_TRUE(one_blank_entry(u));
  close(peer);
}

// A byte's time is that of its read by the reading thread, not of the
// machine's next round: a machine busy for 300 ms after the peer wrote
// still has the byte stamped when it came.
TEST_F(PtyLine, ABusyMachineMovesNoStamp) {
  Uart& u = install_uart(B, 4, make_pty_backend("COM1"));
  int peer = held_com1();
  ASSERT_GE(peer, 0);
  uint64_t wrote_us = now_us();
  ASSERT_EQ(write(peer, "x", 1), 1);
  usleep(300'000);  // no round meanwhile
  EXPECT_EQ(uart_receive(B, 1), "x");
  uint64_t stamp_us = u.arrival_ns(0) / 1000;
  EXPECT_GE(stamp_us + 1000, wrote_us);
  EXPECT_LT(stamp_us, wrote_us + 100'000) << "stamped " << (stamp_us - wrote_us) << " us after the write";
  close(peer);
}

// While nobody holds the slave the line waits, without a timed look, for
// the slave to be opened: a program that opens the link and writes at once
// is heard by the wait itself, as soon as it writes, and its close is seen
// by the wait as well (the master's hang-up), with no round spinning on it.
TEST_F(PtyLine, AProgramThatOpensAndWritesIsHeardByTheWait) {
  Uart& u = install_uart(B, 4, make_pty_backend("COM1"));
  uart_setup(B, 1, 0x03);
  ASSERT_TRUE(wait_until([] { return (inp(B + 6) & 0xB0) == 0; }));
  ASSERT_TRUE(wait_until([&u] { return u.next_due_us() == NEVER; })) << "no look on a clock";
  for (int round = 0; round < 2; ++round) {
    int peer = open("COM1", O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(peer, "now", 3), 3);
    // Waits that would sleep two seconds each if the line were not in them.
    uint64_t began = now_us();
    std::string got;
    for (int waits = 0; waits < 4 && got.size() < 3; ++waits) {
      poll_round_us(2'000'000);
      while (inp(B + 5) & 0x01) got.push_back(static_cast<char>(inp(B)));
      if (got.size() < 3) poll_round_us(1000);  // the UART's pace
      while (inp(B + 5) & 0x01) got.push_back(static_cast<char>(inp(B)));
    }
    EXPECT_EQ(got, "now");
    EXPECT_LT(now_us() - began, 1'000'000u) << "heard by the wait, not by a look";
    close(peer);
    began = now_us();
    poll_round_us(2'000'000);
    EXPECT_LT(now_us() - began, 1'000'000u) << "the close ends the wait";
    EXPECT_EQ(inp(B + 6) & 0xB0, 0) << "lines drop at the close";
    // Let go: the next wait sleeps its whole time (nothing spins).
    began = now_us();
    poll_round_us(50'000);
    EXPECT_GE(now_us() - began, 40'000u) << "a hung-up master is out of the wait";
  }
}

TEST_F(PtyLine, RateAndFormatAreSetOnTheSlave) {
  install_uart(B, 4, make_pty_backend("COM2"));
  // A pseudo-terminal keeps the rate, the stop bits and odd or even.
  const struct { uint16_t divisor; uint8_t lcr; const char* speed; const char* stop; const char* odd; } cases[] = {
      {12, 0x0F, "speed 9600 baud", " cstopb", " parodd"},
      {2, 0x1B, "speed 57600 baud", " -cstopb", " -parodd"},
      {3, 0x03, "speed 38400 baud", " -cstopb", " -parodd"},
  };
  for (const auto& c : cases) {
    uart_setup(B, c.divisor, c.lcr);
    wait_until([] { return false; }, 20);
    std::string shown = run_command("stty -a -F COM2");
    EXPECT_NE(shown.find(c.speed), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.stop), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.odd), std::string::npos) << shown;
    EXPECT_NE(shown.find(" -icanon"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" -echo "), std::string::npos) << shown;
  }
}

TEST_F(PtyLine, AStaleLinkOfOursIsReplacedAnythingElseIsLeftAlone) {
  ASSERT_EQ(symlink("/dev/pts/4242424", "COM1"), 0);  // an earlier run's, its terminal gone
  { std::ofstream("COM2") << "keep me"; }
  ASSERT_EQ(symlink("/etc/hostname", "COM3"), 0);
  install_uart(0x3F8, 4, make_pty_backend("COM1"));
  Uart& second = install_uart(0x2F8, 3, make_pty_backend("COM2"));
  Uart& third = install_uart(0x3E8, 5, make_pty_backend("COM3"));
  EXPECT_EQ(link_target("COM1").rfind("/dev/pts/", 0), 0u);
  EXPECT_NE(link_target("COM1"), "/dev/pts/4242424");
  EXPECT_NE(second.backend().report().find("a file of that name exists"), std::string::npos);
  EXPECT_EQ(second.backend().health().kind(), LineHealth::fault);
  EXPECT_EQ(second.backend().health().why().rfind("name taken, use /dev/pts/", 0), 0u) << second.backend().health().why();
  EXPECT_NE(third.backend().report().find("in use"), std::string::npos);
  // A live link of another running machine is not taken either.
  Uart& fourth = install_uart(0x2E8, 2, make_pty_backend("COM1"));
  EXPECT_NE(fourth.backend().report().find("in use"), std::string::npos);
  remove_all_uarts();
  std::ifstream kept("COM2");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
  EXPECT_EQ(link_target("COM3"), "/etc/hostname");
  struct stat st;
  EXPECT_NE(lstat("COM1", &st), 0);
}

}  // namespace
