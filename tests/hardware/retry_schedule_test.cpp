// When a line that failed is tried again, on the virtual clock: the rule
// itself, and every backend that retries following it after a real failure
// (a device path that is not there, a refused connection).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "lines/device_backend.h"
#include "lines/line_failures.h"
#include "lines/rfc2217_backend.h"
#include "lines/tcp_backend.h"
#include "pc/machine.h"
#include "tests/hardware/line_test_support.h"

using namespace hosted;

namespace {

// Failure times and the retry they must give: on the shared one-second
// grid, never sooner than three quarters of a second after the failure.
struct Case {
  uint64_t failed_at, retry_at;
};
constexpr Case CASES[] = {
    {0, 1'000'000},                  // the start of the clock
    {1, 1'000'000},
    {250'000, 1'000'000},            // exactly the gap before a grid point
    {250'001, 2'000'000},            // just too late for it
    {999'999, 2'000'000},
    {1'000'000, 2'000'000},          // an attempt on the grid that fails at once: a period
    {1'000'040, 2'000'000},
    {1'249'999, 2'000'000},
    {1'250'001, 3'000'000},          // the longest wait: just under the gap plus a period
    {7'600'000, 9'000'000},
};

TEST(RetrySchedule, OnTheGridAtLeastTheGapAfterTheFailure) {
  for (const Case& c : CASES) {
    uint64_t at = retry_due_us(c.failed_at);
    EXPECT_EQ(at, c.retry_at) << "failed at " << c.failed_at;
    EXPECT_EQ(at % RETRY_EVERY_US, 0u);
    EXPECT_GE(at - c.failed_at, RETRY_GAP_US);
    EXPECT_LT(at - c.failed_at, RETRY_GAP_US + RETRY_EVERY_US);
  }
}

// A port on 127.0.0.1 that nobody listens on: bound, then let go.
int closed_port() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// Starts the line at virtual time `at` and runs it (the clock standing
// still) until it has failed; then its next due time is the retry.
uint64_t retry_after_failing_at(LineBackend& line, uint64_t at) {
  advance_clock(at - now_us());
  line.start();
  bool failed = line_tests::wait_until([&] {
    if (line.health().kind() == LineHealth::down) return true;
    std::vector<pollfd> fds;
    line.add_fds(fds);
    ::poll(fds.data(), fds.size(), 10);
    line.service(fds.data(), fds.size(), now_us());
    return line.health().kind() == LineHealth::down;
  });
  EXPECT_TRUE(failed) << line.name();
  EXPECT_EQ(now_us(), at) << "the clock stood still";
  return line.next_due_us();
}

TEST(RetrySchedule, EveryBackendThatRetriesFollowsIt) {
  int port = closed_port();
  ASSERT_GT(port, 0);
  std::string target = "127.0.0.1:" + std::to_string(port), error;
  struct Maker {
    const char* what;
    std::unique_ptr<LineBackend> (*make)(const std::string& target);
  } makers[] = {
      {"device", [](const std::string&) { return make_device_backend("/dev/no-such-serial-line"); }},
      {"tcp", [](const std::string& t) { std::string e; return make_tcp_backend(t, e); }},
      {"rfc2217", [](const std::string& t) { std::string e; return make_rfc2217_backend(t, e); }},
  };
  for (const Maker& m : makers) {
    for (const Case& c : CASES) {
      machine_reset(true);
      std::unique_ptr<LineBackend> line = m.make(target);
      ASSERT_TRUE(line) << m.what;
      EXPECT_EQ(retry_after_failing_at(*line, c.failed_at), c.retry_at) << m.what << " failed at " << c.failed_at;
      line->stop();
    }
  }
}

}  // namespace
