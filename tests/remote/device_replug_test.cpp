// A device path on a pseudo-terminal pair made by socat, driven through the
// UART's registers on the real clock: socat killed under the running line,
// then started again with the same links; and a second program wired to the
// same device while the first holds it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "pc/machine.h"
#include "lines/device_backend.h"
#include "pc/uart.h"
#include "pc/uart_board.h"
#include "platform/io_ports.h"
#include "remote_support.h"

namespace {

using namespace remote_test;
using namespace std::chrono_literals;

constexpr uint16_t BASE = 0x2F8;

class DeviceReplugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hosted::machine_reset(false);
    start_socat();
    uart_ = &hosted::install_uart(BASE, 3, hosted::make_device_backend(device()));
  }
  void TearDown() override {
    hosted::remove_all_uarts();
    if (far_ >= 0) close(far_);
  }

  std::string device() const { return dir_.file("device"); }

  void start_socat() {
    ASSERT_TRUE(socat_.start({"socat", "pty,raw,echo=0,link=" + device(), "pty,raw,echo=0,link=" + dir_.file("far")},
                             dir_.file("socat.log")));
    ASSERT_TRUE(wait_for_path(device(), 5s) && wait_for_path(dir_.file("far"), 5s));
    if (far_ >= 0) close(far_);
    far_ = open(dir_.file("far").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(far_, 0);
  }
  // socat gone: both ptys and their links go with it.
  void kill_socat() {
    socat_.kill(SIGTERM);
    close(far_);
    far_ = -1;
  }

  static void run_line() { run_machine(100ms); }
  static void program(uint16_t divisor, uint8_t format, uint8_t mcr) { uart_program(BASE, divisor, format, mcr); }
  static bool send(const std::string& bytes) { return uart_send(BASE, bytes); }
  static std::string receive(size_t n) { return uart_receive(BASE, n, 5s); }
  // Runs the line until the device shows the rate and stop bits.
  bool device_shows(unsigned rate, bool two_stop) {
    for (int i = 0; i < 40; ++i) {
      std::string s = stty_of(device());
      if (stty_speed(s) == rate && stty_flag(s, "cstopb") == two_stop) return true;
      run_line();
    }
    return false;
  }
  // Bytes both ways.
  void data_flows(const std::string& tag) {
    ASSERT_TRUE(send(tag + "\xff"));
    EXPECT_EQ(read_fd(far_, tag.size() + 1, 3s, idle_machine()), tag + "\xff");
    ASSERT_TRUE(write_fd(far_, tag, idle_machine()));
    EXPECT_EQ(receive(tag.size()), tag);
  }

  testing_support::ScratchDir dir_;
  Child socat_;
  int far_ = -1;
  hosted::Uart* uart_ = nullptr;
};

TEST_F(DeviceReplugTest, VanishingDeviceComesBackWithTheSettingsInForce) {
  program(6, 0x07, 0x0B);  // 19200 8N2, DTR, RTS, OUT2 (a new pty has 38400 8N1)
  ASSERT_TRUE(device_shows(19200, true)) << stty_of(device());
  data_flows("before");

  kill_socat();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (uart_->backend().report().find("lost 1 time") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    run_machine(5ms);
  // The UART is still there and the machine runs on; the line is down.
  EXPECT_NE(inp(BASE + 5), 0xFF);
  EXPECT_EQ(inp(BASE + 6) & 0xF0, 0);
  ASSERT_TRUE(send("into the void"));
  EXPECT_NE(uart_->backend().report().find("lost 1 time"), std::string::npos) << uart_->backend().report();

  start_socat();
  EXPECT_TRUE(device_shows(19200, true)) << stty_of(device());
  data_flows("after");
}

// What a second program finds when it tries the device the first one holds.
std::string second_program_finds(const std::string& device) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    auto second = hosted::make_device_backend(device);
    second->start();
    std::string report = second->report();
    second->stop();
    ssize_t ignored = write(pipe_fds[1], report.data(), report.size());
    (void)ignored;
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string found;
  char buf[512];
  while (ssize_t n = read(pipe_fds[0], buf, sizeof buf)) {
    if (n < 0) break;
    found.append(buf, size_t(n));
  }
  close(pipe_fds[0]);
  waitpid(child, nullptr, 0);
  return found;
}

TEST_F(DeviceReplugTest, SecondProgramOnTheSameDeviceFindsItHeldAndTakesNothing) {
  program(12, 0x03, 0x0B);  // 9600 8N1
  ASSERT_TRUE(device_shows(9600, false));
  data_flows("ready");

  std::string block;
  for (int i = 0; i < 400; ++i) block += char('A' + i % 26);
  ASSERT_TRUE(write_fd(far_, block, idle_machine()));
  std::string found = second_program_finds(device());
  EXPECT_NE(found.find("busy, held by process " + std::to_string(getpid()) + " (test_remote)"), std::string::npos)
      << found;
  EXPECT_EQ(receive(block.size()), block);
  // The second one changed nothing on the line.
  EXPECT_TRUE(device_shows(9600, false));
}

}  // namespace
