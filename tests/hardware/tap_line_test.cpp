// The virtual tap on a socat pair standing for a device: the application
// opens the published link, its settings reach the device, bytes pass both
// ways at once, and each of the tap's two UARTs hears one direction.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "pc/machine.h"
#include "lines/tap_backend.h"
#include "pc/uart_board.h"
#include "platform/io_ports.h"
#include "platform/line_state.h"
#include "tests/support/app_link.h"
#include "tests/hardware/line_test_support.h"
#include "tests/support/socat_pair.h"

using namespace hosted;
using namespace line_tests;
using testing_support::SocatPair;

namespace {

constexpr uint16_t LINE_PORT = 0x3F8, APP_PORT = 0x2F8;

// The application: opens the link raw at a rate, with two stop bits or one.
int open_app(const char* link, unsigned rate, bool two_stop, bool rtscts = false) {
  return testing_support::open_app_link(link, rate, two_stop, rtscts);
}

int open_raw(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) run_command("stty -F " + path + " raw -echo");
  return fd;
}

bool device_shows(const std::string& device, const std::string& what) {
  std::string a = run_command("stty -a -F " + device);
  return (" " + a).find(" " + what) != std::string::npos;
}

class TapLine : public ::testing::Test {
 protected:
  void SetUp() override { machine_reset(false); }
  void TearDown() override { remove_all_uarts(); }

  // The two UARTs of a tap at 115200 8N1 as the monitor's driver sets them.
  void install(const std::string& line_options = "", const std::string& app_options = "") {
    std::string error;
    auto line = make_tap_line_end("tap:" + pair.dev() + "=APP" + line_options, error);
    ASSERT_TRUE(line) << error;
    auto app = make_tap_app_end("tap-app:APP" + app_options, error);
    ASSERT_TRUE(app) << error;
    Uart& l = install_uart(LINE_PORT, 4, std::move(line));
    Uart& a = install_uart(APP_PORT, 3, std::move(app));
    ASSERT_TRUE(join_tap(l.backend(), a.backend()));
    uart_setup(LINE_PORT, 1, 0x03);
    uart_setup(APP_PORT, 1, 0x03);
    line_uart = &l;
    app_uart = &a;
  }

  ScratchDir dir;
  SocatPair pair{dir.path()};
  Uart* line_uart = nullptr;
  Uart* app_uart = nullptr;
};

TEST_F(TapLine, RequestAndReplyPassBothWaysWithTheApplicationsSettings) {
  install();
  int far = open_raw(pair.far());
  ASSERT_GE(far, 0);
  int app = open_app("APP", 57600, true, true);
  ASSERT_GE(app, 0);
  EXPECT_TRUE(wait_until([&] {
    return device_shows(pair.dev(), "speed 57600") && device_shows(pair.dev(), "cstopb") &&
           device_shows(pair.dev(), "crtscts");
  }))
      << run_command("stty -a -F " + pair.dev());
  const std::string request("AT+REQ\r\x00\xff", 9), reply("OK 42\r\n\x13\x11", 9);
  ASSERT_EQ(write(app, request.data(), request.size()), 9);
  EXPECT_EQ(fd_receive(far, request.size()), request);
  ASSERT_EQ(write(far, reply.data(), reply.size()), 9);
  EXPECT_EQ(fd_receive(app, reply.size()), reply);
  EXPECT_EQ(uart_receive(APP_PORT, request.size()), request) << "the application side hears the request";
  EXPECT_EQ(uart_receive(LINE_PORT, reply.size()), reply) << "the line side hears the reply";
  LineSettings paced;
  ASSERT_TRUE(line_uart->backend().own_settings(paced));
  EXPECT_EQ(paced.rate, 57600u);
  EXPECT_EQ(paced.stop_bits, 2);
  EXPECT_EQ(line_uart->char_time_ns(), 11ull * 1'000'000'000 / 57600) << "paced at the application's rate";
  close(app);
  close(far);
}

// The application comes and goes while the device streams: the line stays
// open, and the line side hears every byte the device sent, held or not.
TEST_F(TapLine, TheApplicationComesAndGoesAndTheLineSideHearsEverything) {
  install();
  int far = open_raw(pair.far());
  ASSERT_GE(far, 0);
  std::string sent, heard, app_got;
  int counter = 0;
  auto stream = [&](int blocks) {
    for (int i = 0; i < blocks; ++i) {
      char line[32];
      int n = snprintf(line, sizeof line, "line %06d\r\n", counter++);
      ASSERT_EQ(write(far, line, static_cast<size_t>(n)), n);
      sent.append(line, static_cast<size_t>(n));
      heard += uart_receive(LINE_PORT, 1, 2);
    }
  };
  for (int round = 0; round < 3; ++round) {
    stream(20);
    int app = open_app("APP", 115200, false);
    ASSERT_GE(app, 0);
    ASSERT_TRUE(wait_until([&] { return inp(APP_PORT + 6) & 0x80; })) << "the application side sees it hold the link";
    stream(20);
    std::string more = fd_receive(app, 1, 200);
    app_got += more;
    close(app);
    ASSERT_TRUE(wait_until([&] { return !(inp(APP_PORT + 6) & 0x80); }));
  }
  stream(5);
  heard += uart_receive(LINE_PORT, sent.size() - heard.size(), 5000);
  EXPECT_EQ(heard, sent);
  EXPECT_FALSE(app_got.empty()) << "the application got what came while it held the link";
  close(far);
}

// The program does not look at its lines at all while the device sends
// more than the copy holds: the application still gets every byte at once,
// and the line side's copy counts what it lost, on its status row too.
TEST_F(TapLine, AMonitorThatFallsBehindLosesItsCopyNeverTheRelay) {
  install();
  int far = open_raw(pair.far());
  int app = open_app("APP", 115200, false);
  ASSERT_TRUE(wait_until([&] { return inp(APP_PORT + 6) & 0x80; }));
  const size_t total = 1536 * 1024;
  std::string got;
  size_t sent = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // No poll round of the machine in here: the UARTs take nothing.
  while (got.size() < total && std::chrono::steady_clock::now() < deadline) {
    char block[4096];
    for (size_t k = 0; k < sizeof block; ++k) block[k] = static_cast<char>((sent + k) * 7 % 251);
    if (sent < total) {
      ssize_t w = write(far, block, std::min(sizeof block, total - sent));
      if (w > 0) sent += static_cast<size_t>(w);
    }
    char in[8192];
    ssize_t n = read(app, in, sizeof in);
    if (n > 0) got.append(in, static_cast<size_t>(n));
    else usleep(200);
  }
  ASSERT_EQ(got.size(), total);
  bool in_order = true;
  for (size_t i = 0; i < total && in_order; ++i) in_order = got[i] == static_cast<char>(i * 7 % 251);
  EXPECT_TRUE(in_order);
  wait_until([] { return false; }, 50);
  TapPortState st;
  ASSERT_TRUE(tap_port_state(line_uart->backend(), st));
  EXPECT_EQ(st.copies_lost, total - (1u << 20)) << "the copy held 1 MB, the rest was counted";
  EXPECT_NE(line_uart->backend().note().find("lost " + std::to_string(total - (1u << 20))), std::string::npos)
      << line_uart->backend().note();
  EXPECT_NE(line_uart->backend().report().find("relayed but not shown"), std::string::npos);
  close(app);
  close(far);
}

// Bytes count as arrived when the relay read them, not when a busy program
// got round to them, so the time files keep the conversation's timing.
TEST_F(TapLine, BytesArriveWhenTheRelayReadThemNotWhenTheProgramLooks) {
  install();
  int far = open_raw(pair.far());
  int app = open_app("APP", 115200, false);
  ASSERT_TRUE(wait_until([&] { return inp(APP_PORT + 6) & 0x80; }));
  uint64_t sent_ns = now_us() * 1000;
  ASSERT_EQ(write(far, "ping", 4), 4);
  // Read without a poll round of the machine: the UARTs take nothing yet.
  std::string relayed;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (relayed.size() < 4 && std::chrono::steady_clock::now() < deadline) {
    char buf[16];
    ssize_t n = read(app, buf, sizeof buf);
    if (n > 0) relayed.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(relayed, "ping") << "relayed at once";
  // The program is busy elsewhere for a while before it looks at its lines.
  auto busy_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < busy_until) {
  }
  uint64_t looked_ns = now_us() * 1000;
  EXPECT_EQ(uart_receive(LINE_PORT, 4), "ping");
  uint64_t arrived = line_uart->arrival_ns(0);
  EXPECT_GE(arrived, sent_ns);
  EXPECT_LT(arrived, sent_ns + 20'000'000) << "arrived " << (arrived - sent_ns) / 1000 << " us after it was sent, looked "
                                           << (looked_ns - sent_ns) / 1000 << " us after";
  close(app);
  close(far);
}

// Typed bytes on a listen-only tap reach neither side; with inject they
// reach the side named, and the port that hears that direction hears them.
TEST_F(TapLine, TypedBytesAreSentOnlyWhereInjectionIsOn) {
  struct Case {
    const char* line_options;
    const char* app_options;
    bool to_app, to_line;
  } cases[] = {
      {"", "", false, false},
      {",inject", "", true, false},
      {"", ",inject", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("line") + c.line_options + " app" + c.app_options);
    install(c.line_options, c.app_options);
    int far = open_raw(pair.far());
    int app = open_app("APP", 115200, false);
    ASSERT_TRUE(wait_until([&] { return inp(APP_PORT + 6) & 0x80; }));
    ASSERT_TRUE(uart_send(LINE_PORT, "toapp"));
    ASSERT_TRUE(uart_send(APP_PORT, "toline"));
    EXPECT_EQ(fd_receive(app, 5, c.to_app ? 3000 : 300), c.to_app ? "toapp" : "");
    EXPECT_EQ(fd_receive(far, 6, c.to_line ? 3000 : 300), c.to_line ? "toline" : "");
    if (c.to_app) {
      EXPECT_EQ(uart_receive(LINE_PORT, 5), "toapp");
    }
    if (c.to_line) {
      EXPECT_EQ(uart_receive(APP_PORT, 6), "toline");
    }
    TapPortState st;
    ASSERT_TRUE(tap_port_state(line_uart->backend(), st));
    EXPECT_EQ(st.keys_refused, c.to_app ? 0u : 5u);
    close(app);
    close(far);
    remove_all_uarts();
  }
}

// A tap whose line is missing says so of the line on both of its ports:
// the link is there, the line is what the user must plug in.
TEST_F(TapLine, AMissingLineIsNamedOnBothPorts) {
  std::string error;
  const std::string missing = dir.path() + "/ttyNOPE0";
  auto line = make_tap_line_end("tap:" + missing + "=APP", error);
  ASSERT_TRUE(line) << error;
  auto app = make_tap_app_end("tap-app:APP", error);
  ASSERT_TRUE(app) << error;
  Uart& l = install_uart(LINE_PORT, 4, std::move(line));
  Uart& a = install_uart(APP_PORT, 3, std::move(app));
  ASSERT_TRUE(join_tap(l.backend(), a.backend()));
  for (uint16_t port : {LINE_PORT, APP_PORT}) {
    LineReport r{};
    EXPECT_TRUE(wait_until([&] {
      line_report(port, &r);
      return r.state == LINE_DOWN;
    })) << port;
    EXPECT_EQ(std::string(r.why), missing + ": not found") << port;
  }
}

}  // namespace
