// The raw TCP line against a peer on 127.0.0.1: lines on while connected,
// bytes both ways, and a peer that goes away and comes back is reconnected.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pc/machine.h"
#include "lines/tcp_backend.h"
#include "pc/uart_board.h"
#include "platform/io_ports.h"
#include "tests/hardware/line_test_support.h"

using namespace hosted;
using namespace line_tests;

namespace {

constexpr uint16_t B = 0x3E8;

// A listening socket on 127.0.0.1 with a port of the system's choosing.
int listen_local(int& port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0) {
    close(s);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return s;
}

int accept_within(int listener, int ms) {
  int fd = -1;
  wait_until(
      [&] {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return fd >= 0;
      },
      ms);
  return fd;
}

class TcpLine : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_reset(false);
    listener = listen_local(port);
    ASSERT_GE(listener, 0);
  }
  void TearDown() override {
    remove_all_uarts();
    if (listener >= 0) close(listener);
  }
  int port = 0;
  int listener = -1;
  std::string error;
};

TEST_F(TcpLine, CarriesBytesAndReconnectsToAPeerThatCameBack) {
  auto backend = make_tcp_backend("127.0.0.1:" + std::to_string(port), error);
  ASSERT_TRUE(backend) << error;
  Uart& u = install_uart(B, 5, std::move(backend));
  uart_setup(B, 1, 0x03);

  int peer = accept_within(listener, 2000);
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(wait_until([] { return (inp(B + 6) & 0xB0) == 0xB0; })) << "CTS, DSR and CD while connected";
  ASSERT_EQ(write(peer, "abc\xff\x00", 5), 5);
  EXPECT_EQ(uart_receive(B, 5), std::string("abc\xff\x00", 5));
  ASSERT_TRUE(uart_send(B, "xyz"));
  EXPECT_EQ(fd_receive(peer, 3), "xyz");

  // The peer goes away altogether, then comes back on the same port.
  close(peer);
  close(listener);
  EXPECT_TRUE(wait_until([] { return (inp(B + 6) & 0xB0) == 0; })) << "lines drop with the connection";
  wait_until([] { return false; }, 300);
  listener = listen_local(port);
  ASSERT_GE(listener, 0);
  peer = accept_within(listener, 3000);
  ASSERT_GE(peer, 0) << "reconnected";
  EXPECT_TRUE(wait_until([] { return (inp(B + 6) & 0xB0) == 0xB0; }));
  ASSERT_TRUE(uart_send(B, "again"));
  EXPECT_EQ(fd_receive(peer, 5), "again");
  EXPECT_NE(u.backend().report().find("lost 1 time"), std::string::npos) << u.backend().report();
  EXPECT_TRUE(u.backend().health().back(now_us())) << "working again after the loss";
  close(peer);
}

TEST_F(TcpLine, ANameIsLookedUpAndARefusalIsReported) {
  Uart& u = install_uart(B, 5, make_tcp_backend("localhost:" + std::to_string(port), error));
  int peer = accept_within(listener, 3000);
  EXPECT_GE(peer, 0) << u.backend().report();
  if (peer >= 0) close(peer);
  close(listener);
  listener = -1;

  Uart& refused = install_uart(0x2E8, 2, make_tcp_backend("127.0.0.1:" + std::to_string(port), error));
  EXPECT_TRUE(wait_until([&] { return !refused.backend().report().empty(); }));
  EXPECT_NE(refused.backend().report().find("cannot connect"), std::string::npos) << refused.backend().report();
  EXPECT_EQ(refused.backend().health().kind(), LineHealth::down);
  EXPECT_EQ(refused.backend().health().why(), "refused");
}

// A peer whose queue of connections is full lets a new one hang: after a
// few seconds the line says it gets no answer, and it works once the peer
// takes the connection.
TEST_F(TcpLine, APeerThatDoesNotAnswerIsToldAsSuchWhileTheAttemptGoesOn) {
  close(listener);
  listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);  // fills the queue

  Uart& u = install_uart(B, 5, make_tcp_backend("127.0.0.1:" + std::to_string(ntohs(a.sin_port)), error));
  EXPECT_EQ(u.backend().health().kind(), LineHealth::waiting);
  EXPECT_TRUE(wait_until([&] { return u.backend().health().kind() == LineHealth::down; }, 5000));
  EXPECT_EQ(u.backend().health().why(), "no answer");

  int first = accept_within(listener, 1000);  // the filler: room for the waiting attempt
  ASSERT_GE(first, 0);
  // The kernel sends the attempt's SYN again after 1, 3, 7 and 15 s.
  int second = accept_within(listener, 16000);
  EXPECT_GE(second, 0);
  EXPECT_TRUE(wait_until([&] { return u.backend().health().kind() == LineHealth::working; }, 16000));
  close(first);
  if (second >= 0) close(second);
  close(filler);
}

}  // namespace
