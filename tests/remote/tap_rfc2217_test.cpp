// A tap whose line is an RFC 2217 port, against a scripted server: the
// application's rate and stop bits and the tap's format go out as port
// commands, DTR and RTS follow the application holding the link (or stay
// low), and the port's modem lines show on the line side's UART.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pc/machine.h"
#include "lines/tap_backend.h"
#include "pc/uart_board.h"
#include "platform/io_ports.h"
#include "remote_support.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace remote_test;
using namespace std::chrono_literals;

constexpr uint16_t LINE_PORT = 0x3F8;

class TapOverRfc2217 : public ::testing::Test {
 protected:
  void SetUp() override {
    hosted::machine_reset(false);
    dir_ = scratch_.path();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    int port = 0;
    listener_ = listen_on_loopback(port);
    ASSERT_GE(listener_, 0);
    target_ = "rfc2217:127.0.0.1:" + std::to_string(port);
  }
  void TearDown() override {
    hosted::remove_all_uarts();
    if (peer_ >= 0) close(peer_);
    close(listener_);
  }

  void start(const std::string& options) {
    std::string error;
    auto end = hosted::make_tap_line_end("tap:" + target_ + "=APP" + options, error);
    ASSERT_TRUE(end) << error;
    hosted::install_uart(LINE_PORT, 4, std::move(end));
    uart_program(LINE_PORT, 1, 0x03, 0x0B);
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while ((peer_ = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < deadline)
      run_machine(5ms);
    ASSERT_GE(peer_, 0);
    ASSERT_TRUE(write_fd(peer_, "\xff\xfd\x2c", idle_machine()));  // DO COM-PORT-OPTION
  }
  // Waits until what the server heard since the last call holds every one
  // of the commands (hex), and returns all of it.
  std::string hear(std::initializer_list<const char*> commands) {
    auto deadline = std::chrono::steady_clock::now() + 2s;
    for (;;) {
      heard_ += hex(read_fd(peer_, SIZE_MAX, 20ms, idle_machine()));
      bool all = true;
      for (const char* c : commands) all = all && heard_.find(c) != std::string::npos;
      if (all || std::chrono::steady_clock::now() > deadline) break;
    }
    std::string got;
    got.swap(heard_);
    return got;
  }

  testing_support::ScratchDir scratch_;
  std::string dir_, target_;
  int listener_ = -1, peer_ = -1;
  std::string heard_;
};

const char* const BAUD_9600 = "fffa2c0100002580fff0";
const char* const BAUD_57600 = "fffa2c010000e100fff0";
const char* const DATA_7 = "fffa2c0207fff0";
const char* const PARITY_EVEN = "fffa2c0303fff0";
const char* const STOP_1 = "fffa2c0401fff0";
const char* const STOP_2 = "fffa2c0402fff0";
const char* const DTR_ON = "fffa2c0508fff0";
const char* const DTR_OFF = "fffa2c0509fff0";
const char* const RTS_ON = "fffa2c050bfff0";
const char* const RTS_OFF = "fffa2c050cfff0";
const char* const HW_FLOW = "fffa2c0503fff0";

int open_app(unsigned rate, bool two_stop, bool rtscts = false) {
  int fd = open("APP", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios2 t{};
  ioctl(fd, TCGETS2, &t);
  t.c_cflag &= ~(CBAUD | CBAUD << IBSHIFT | CSTOPB);
  t.c_cflag |= BOTHER | BOTHER << IBSHIFT | (two_stop ? CSTOPB : 0) | (rtscts ? CRTSCTS : 0);
  t.c_ispeed = t.c_ospeed = rate;
  ioctl(fd, TCSETS2, &t);
  return fd;
}

bool has(const std::string& heard, const char* command) { return heard.find(command) != std::string::npos; }

TEST_F(TapOverRfc2217, SettingsAndControlLinesFollowTheApplication) {
  start(",format=7E");
  std::string first = hear({BAUD_9600, DATA_7, PARITY_EVEN, STOP_1, DTR_OFF, RTS_OFF});
  for (const char* c : {BAUD_9600, DATA_7, PARITY_EVEN, STOP_1, DTR_OFF, RTS_OFF}) EXPECT_TRUE(has(first, c)) << c << " in " << first;

  int app = open_app(57600, true, true);
  ASSERT_GE(app, 0);
  std::string opened = hear({BAUD_57600, STOP_2, DTR_ON, RTS_ON, HW_FLOW});
  for (const char* c : {BAUD_57600, DATA_7, PARITY_EVEN, STOP_2, DTR_ON, RTS_ON, HW_FLOW})
    EXPECT_TRUE(has(opened, c)) << c << " in " << opened;

  // The port's lines come back on the line side: CTS, DSR and CD, then RI
  // alone (the modem-state byte's high nibble is the UART's).
  for (uint8_t lines : {0xB0, 0x40}) {
    SCOPED_TRACE(lines);
    const char notify[] = {'\xff', '\xfa', '\x2c', '\x6b', static_cast<char>(lines), '\xff', '\xf0'};
    ASSERT_TRUE(write_fd(peer_, std::string(notify, sizeof notify), idle_machine()));
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while ((inp(LINE_PORT + 6) & 0xF0) != lines && std::chrono::steady_clock::now() < deadline) run_machine(5ms);
    EXPECT_EQ(inp(LINE_PORT + 6) & 0xF0, lines);
  }

  close(app);
  std::string closed = hear({DTR_OFF, RTS_OFF});
  EXPECT_TRUE(has(closed, DTR_OFF) && has(closed, RTS_OFF)) << closed;
}

TEST_F(TapOverRfc2217, DtrCanBeKeptLow) {
  start(",dtr=low");
  hear({DTR_OFF, RTS_OFF});
  int app = open_app(9600, false);
  ASSERT_GE(app, 0);
  std::string opened = hear({RTS_ON});
  EXPECT_TRUE(has(opened, RTS_ON)) << opened;
  EXPECT_FALSE(has(opened, DTR_ON)) << opened;
  close(app);
}

}  // namespace
