// The non-blocking connector on 127.0.0.1: by number and by name, a refused
// port, a deadline, and a lookup abandoned half way.
#include "lines/tcp_connector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <netdb.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

using hosted::TcpConnector;
using Step = TcpConnector::Step;

namespace {

// A loopback listener on a free port; the port is kept in port.
struct Listener {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string port;
  Listener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(fd, 4) == 0 &&
              getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    port = ok ? std::to_string(ntohs(a.sin_port)) : "";
  }
  ~Listener() { close(fd); }
};

// Drives the connector as a backend's poll loop would, for at most 3 s of
// real time (the clock handed over is the poll count in ms).
Step run(TcpConnector& c, Step step) {
  for (uint64_t ms = 0; ms < 3000 && (step == Step::looking_up || step == Step::connecting); ++ms) {
    pollfd p{c.socket(), POLLOUT, 0};
    short revents = 0;
    if (step == Step::connecting && ::poll(&p, 1, 1) > 0) revents = p.revents;
    if (step == Step::looking_up) usleep(1000);
    step = c.service(revents, (ms + 1) * 1000);
  }
  return step;
}

TEST(TcpConnector, ConnectsByNumberAndByName) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    Listener l;
    ASSERT_FALSE(l.port.empty());
    TcpConnector c;
    ASSERT_EQ(run(c, c.start(host, l.port, 0)), Step::connected);
    int fd = c.take_socket();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(c.socket(), -1);  // handed over: the connector no longer closes it
    int peer = accept(l.fd, nullptr, nullptr);
    EXPECT_GE(peer, 0);
    EXPECT_EQ(send(fd, "x", 1, MSG_NOSIGNAL), 1);
    close(peer);
    close(fd);
  }
}

TEST(TcpConnector, RefusedPortFailsWithItsErrno) {
  std::string port;
  {
    Listener l;
    port = l.port;
  }
  TcpConnector c;
  EXPECT_EQ(run(c, c.start("127.0.0.1", port, 0)), Step::failed);
  EXPECT_EQ(c.failure(), TcpConnector::Failure::connect_failed);
  EXPECT_EQ(c.failure_code(), ECONNREFUSED);
  EXPECT_EQ(c.failure_words(), "refused");
  EXPECT_EQ(c.socket(), -1);
}

TEST(TcpConnector, DeadlineGivesUpTheAddressOnlyWhenSet) {
  Listener l;
  TcpConnector timed(1000), untimed;
  ASSERT_NE(timed.start("127.0.0.1", l.port, 0), Step::failed);
  ASSERT_NE(untimed.start("127.0.0.1", l.port, 0), Step::failed);
  EXPECT_EQ(timed.due(), 1000u);
  EXPECT_EQ(untimed.due(), UINT64_MAX);
  // No events yet: only the one with a deadline gives up.
  EXPECT_EQ(timed.service(0, 1000), Step::failed);
  EXPECT_EQ(timed.failure_code(), ETIMEDOUT);
  EXPECT_EQ(timed.failure_words(), "no answer");
  EXPECT_EQ(untimed.service(0, 1'000'000'000), Step::connecting);
}

// What the status row says of a network with no way to the peer (a fresh
// network namespace, whose loopback is down) and of a name that does not
// exist.
TEST(TcpConnector, AnUnreachableNetworkAndAnUnknownNameAreSaidSo) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
    TcpConnector c;
    Step step = run(c, c.start("127.0.0.1", "9", 0));
    _exit(step == Step::failed && c.failure_words() == "unreachable" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) != 77) {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "an unreachable network is not said so";
  }

  // .invalid never resolves; a resolver that cannot be asked gets its own words.
  addrinfo* found = nullptr;
  int asked = getaddrinfo("name.invalid", "9", nullptr, &found);
  if (found) freeaddrinfo(found);
  TcpConnector unknown;
  ASSERT_EQ(run(unknown, unknown.start("name.invalid", "9", 0)), Step::failed);
  EXPECT_EQ(unknown.failure_words(), asked == EAI_NONAME ? "host not found" : "cannot look up name.invalid");
}

// Under the sanitizers a lookup left running, or its result, would show.
TEST(TcpConnector, AbandonedLookupIsEndedAndFreed) {
  Listener l;
  TcpConnector c;
  ASSERT_EQ(c.start("localhost", l.port, 0), Step::looking_up);
  EXPECT_EQ(c.start("localhost", l.port, 0), Step::looking_up);  // restart ends the first
  c.reset();
  EXPECT_EQ(c.service(0, 1'000'000), Step::idle);
  TcpConnector gone;
  gone.start("localhost", l.port, 0);  // destroyed mid-lookup
}

}  // namespace

namespace {

// A socket bound to a free loopback port and connected to that same port:
// the simultaneous open a connect to an idle port of this machine can fall
// into by picking that port as its source.
int self_connected_socket() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

TEST(TcpConnector, AConnectionToItselfIsToldFromAPeer) {
  int self = self_connected_socket();
  ASSERT_GE(self, 0) << "loopback refused a simultaneous open";
  EXPECT_TRUE(hosted::connected_to_itself(self));
  close(self);

  Listener l;
  ASSERT_FALSE(l.port.empty());
  TcpConnector c;
  ASSERT_EQ(run(c, c.start("127.0.0.1", l.port, 0)), Step::connected);
  EXPECT_FALSE(hosted::connected_to_itself(c.socket()));
  int unconnected = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_FALSE(hosted::connected_to_itself(unconnected));
  close(unconnected);
}

}  // namespace
