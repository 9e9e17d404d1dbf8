// A tap whose line is a raw TCP port, against a server the test plays: the
// application's bytes reach the server and the server's the application,
// each of the tap's two UARTs hears its direction, and the connection stays
// up while the application closes the link, what the server sends meanwhile
// still heard on the line side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pc/machine.h"
#include "lines/tap_backend.h"
#include "pc/uart_board.h"
#include "platform/io_ports.h"
#include "remote_support.h"

namespace {

using namespace remote_test;
using namespace std::chrono_literals;

constexpr uint16_t LINE_PORT = 0x3F8, APP_PORT = 0x2F8;

class TapOverTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    hosted::machine_reset(false);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    int port = 0;
    listener_ = listen_on_loopback(port);
    ASSERT_GE(listener_, 0);
    std::string error;
    auto line = hosted::make_tap_line_end("tap:tcp:127.0.0.1:" + std::to_string(port) + "=APP", error);
    ASSERT_TRUE(line) << error;
    auto app = hosted::make_tap_app_end("tap-app:APP", error);
    ASSERT_TRUE(app) << error;
    hosted::Uart& l = hosted::install_uart(LINE_PORT, 4, std::move(line));
    hosted::Uart& a = hosted::install_uart(APP_PORT, 3, std::move(app));
    ASSERT_TRUE(hosted::join_tap(l.backend(), a.backend()));
    uart_program(LINE_PORT, 1, 0x03, 0x0B);
    uart_program(APP_PORT, 1, 0x03, 0x0B);
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while ((peer_ = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < deadline)
      run_machine(5ms);
    ASSERT_GE(peer_, 0);
  }
  void TearDown() override {
    hosted::remove_all_uarts();
    if (peer_ >= 0) close(peer_);
    if (listener_ >= 0) close(listener_);
  }

  testing_support::ScratchDir dir_;
  int listener_ = -1, peer_ = -1;
};

TEST_F(TapOverTcp, BytesPassBothWaysAndTheLineOutlivesTheApplication) {
  const std::string request("GET\x00\xff\r", 6), reply("VAL\xff\x00\n", 6), unheard = "nobody holds the link";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    int app = open("APP", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(app, 0);
    // Written the moment the link is opened, before the relay has seen the
    // open: an application that sends a command at once loses nothing.
    ASSERT_TRUE(write_fd(app, request, idle_machine()));
    EXPECT_EQ(read_fd(peer_, request.size(), 3s, idle_machine()), request) << "the server gets exactly the request";
    ASSERT_TRUE(write_fd(peer_, reply, idle_machine()));
    EXPECT_EQ(read_fd(app, reply.size(), 3s, idle_machine()), reply) << "the application gets exactly the reply";
    EXPECT_EQ(uart_receive(APP_PORT, request.size(), 3s), request) << "the application side hears the request";
    EXPECT_EQ(uart_receive(LINE_PORT, reply.size(), 3s), reply) << "the line side hears the reply";
    close(app);
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while ((inp(APP_PORT + 6) & 0x80) && std::chrono::steady_clock::now() < deadline) run_machine(5ms);
    ASSERT_FALSE(inp(APP_PORT + 6) & 0x80) << "the application side sees the link let go";
    ASSERT_TRUE(write_fd(peer_, unheard, idle_machine()));
    EXPECT_EQ(uart_receive(LINE_PORT, unheard.size(), 3s), unheard) << "still heard on the line side";
  }
  // The same connection all along: nothing else called.
  EXPECT_LT(accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK), 0);
}

}  // namespace
