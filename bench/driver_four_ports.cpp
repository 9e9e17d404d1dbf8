// Four busy serial lines: tapline with its four ports at 115200 baud on
// pseudo-terminals, fed by one peer process per line while it draws into a
// real terminal (a pseudo-terminal read through libvterm), against
// jpnevulator reading four pseudo-terminal lines fed the same way.
//
// Prints, for tapline: the bytes sent and counted on each status row, the CPU
// time per second of feeding, the latency from a byte written into COM1 to
// its cell on the terminal, and the idle CPU with four ports started; for
// jpnevulator the same CPU figures; and the ratio of the two busy figures.
// Targets: counted = sent, tapline busy CPU at most half of jpnevulator's,
// median latency under 20 ms, idle CPU under 0.2% of a core.
//
//   bench_driver_four_ports [feed seconds, default 60] [idle seconds, default 10]
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/smoke.h"
#include "tests/driver/monitor_copy.h"
#include "tests/support/peer_usage.h"
#include "tests/support/term_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::TermOptions;
using testing_support::TermSession;
using testing_support::Usage;
using testing_support::usage_of;
using testing_support::wait_children;
using testing_support::hex_bytes_in;

constexpr int LINE_RATE = 11520;  // characters per second at 115200 baud, 8N1
const int STATUS_ROWS[4] = {5, 10, 15, 20};

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The bytes a peer sends: mostly text, with a control byte now and then so
// that the monitor draws mnemonics too.
char peer_byte(uint64_t i) {
  if (i % 16 == 15) return static_cast<char>(i % 32);
  return static_cast<char>(0x20 + i % 95);
}

// A peer process writing seconds x LINE_RATE bytes at the line rate into fd,
// or into the file at path when fd is -1.
pid_t start_feeder(int fd, const std::string& path, double seconds) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0) _exit(2);
  const uint64_t total = static_cast<uint64_t>(seconds * LINE_RATE);
  uint64_t sent = 0;
  Clock::time_point start = Clock::now();
  char buf[4096];
  while (sent < total) {
    uint64_t due = std::min<uint64_t>(total, static_cast<uint64_t>(seconds_since(start) * LINE_RATE) + 1);
    size_t n = static_cast<size_t>(std::min<uint64_t>(due - sent, sizeof buf));
    for (size_t k = 0; k < n; ++k) buf[k] = peer_byte(sent + k);
    ssize_t w = n ? ::write(fd, buf, n) : 0;
    if (w < 0) _exit(3);
    sent += static_cast<uint64_t>(w);
    usleep(5000);
  }
  _exit(0);
}

// Pumps the terminal until every child has ended; the program under test
// never waits on a terminal nobody reads.
void pump_while_feeding(TermSession& s, const std::vector<pid_t>& pids) {
  for (;;) {
    if (!testing_support::any_running(pids)) return;
    s.pump(20);
  }
}

struct Busy {
  double cpu_per_s = 0;  // ns of CPU per second of wall time
  double wakeups_per_s = 0;
  double seconds = 0;
};

Busy measure_feed(TermSession& s, pid_t pid, const std::vector<int>& fds, const std::vector<std::string>& paths,
                  double seconds) {
  Usage before = usage_of(pid);
  Clock::time_point start = Clock::now();
  std::vector<pid_t> feeders;
  for (size_t i = 0; i < 4; ++i) feeders.push_back(start_feeder(fds.empty() ? -1 : fds[i], paths.empty() ? "" : paths[i], seconds));
  pump_while_feeding(s, feeders);
  s.pump(200);  // what was still on its way
  Busy b;
  b.seconds = seconds_since(start);
  Usage after = usage_of(pid);
  b.cpu_per_s = (after.cpu_ns - before.cpu_ns) / b.seconds;
  b.wakeups_per_s = static_cast<double>(after.switches - before.switches) / b.seconds;
  if (!wait_children(feeders)) std::printf("  (a feeder failed)\n");
  return b;
}

struct Idle {
  double percent = 0;
  double wakeups_per_s = 0;
};

Idle measure_idle(TermSession& s, int seconds) {
  s.wait_quiet(500, 5000);
  Usage before = usage_of(s.pid());
  s.pump(seconds * 1000);
  Usage after = usage_of(s.pid());
  return {(after.cpu_ns - before.cpu_ns) / (seconds * 1e9) * 100.0,
          static_cast<double>(after.switches - before.switches) / seconds};
}

long counter_on(const TermSession& s, int port) {
  return std::atol(s.row_cp437(STATUS_ROWS[port]).substr(19, 8).c_str());
}

// Writes one byte at a time into COM1 and times it to its cell in window 1,
// whose first row fills from its left edge.
std::vector<double> measure_latency(TermSession& s, int fd, int samples) {
  std::vector<double> ms;
  for (int k = 0; k < samples; ++k) {
    char c = static_cast<char>('A' + k % 26);
    int row = 1 + k / 80, col = k % 80;
    s.pump(30);
    Clock::time_point t0 = Clock::now();
    if (::write(fd, &c, 1) != 1) break;
    bool seen = s.wait_until([&](const TermSession& t) { return t.row_cp437(row)[col] == c; }, 2000);
    ms.push_back(seen ? seconds_since(t0) * 1000.0 : 2000.0);
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

void set_raw_115200(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  cfsetspeed(&t, B115200);
  tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = take_smoke_flag(argc, argv);
  const double feed_s = argc > 1 ? std::atof(argv[1]) : smoke ? 1.0 : 60.0;
  const int idle_s = argc > 2 ? std::atoi(argv[2]) : smoke ? 1 : 10;
  if (feed_s <= 0 || idle_s <= 0) {
    std::printf("usage: %s [feed seconds] [idle seconds]\n", argv[0]);
    return 2;
  }

  // ---- tapline ----
  driver_testing::MonitorCopy copy;
  copy.write_config(4, 115200);
  TermOptions o;
  o.path = copy.exe;
  o.cwd = copy.dir;
  TermSession tap(o);
  bool up = true;
  for (const char* text : {"03F8,115200,N,8,1", "02F8,115200,N,8,1", "03E8,115200,N,8,1", "02E8,115200,N,8,1"})
    up = up && tap.wait_for_text(text, 10000);
  if (!up) {
    std::printf("tapline did not start its four ports:\n%s", tap.screen_text().c_str());
    return 1;
  }
  std::vector<std::string> links;
  for (int n = 1; n <= 4; ++n) links.push_back(copy.link(n));
  // Every line held open by a peer from here on, as while fed.
  std::vector<int> held;
  for (int n = 1; n <= 4; ++n) held.push_back(copy.open_link(n));

  Idle tap_idle = measure_idle(tap, idle_s);
  std::vector<double> latency = measure_latency(tap, held[0], 60);
  tap.pump(200);
  long before[4];
  for (int p = 0; p < 4; ++p) before[p] = counter_on(tap, p);
  Busy tap_busy = measure_feed(tap, tap.pid(), {}, links, feed_s);
  const long expected = static_cast<long>(feed_s * LINE_RATE);
  tap.wait_until(
      [&](const TermSession& t) {
        for (int p = 0; p < 4; ++p)
          if (counter_on(t, p) - before[p] < expected) return false;
        return true;
      },
      5000);
  long counted[4];
  for (int p = 0; p < 4; ++p) counted[p] = counter_on(tap, p) - before[p];
  for (int fd : held) ::close(fd);
  tap.pump(500);
  tap.send("\x1bx");
  if (!tap.wait_exit(3000)) tap.signal(SIGTERM);
  tap.wait_exit(3000);

  // ---- jpnevulator on four pseudo-terminal lines ----
  std::vector<int> masters, slaves;
  TermOptions j;
  j.path = "/usr/bin/jpnevulator";
  j.args = {"--read", "--ascii"};
  for (int i = 0; i < 4; ++i) {
    int m = -1, sl = -1;
    char name[256];
    if (openpty(&m, &sl, name, nullptr, nullptr) != 0) {
      std::printf("no pseudo-terminal for jpnevulator\n");
      return 1;
    }
    fcntl(m, F_SETFD, FD_CLOEXEC);
    fcntl(sl, F_SETFD, FD_CLOEXEC);
    set_raw_115200(sl);
    masters.push_back(m);
    slaves.push_back(sl);
    j.args.push_back("--tty");
    j.args.push_back(name);
  }
  TermSession jp(j);
  jp.pump(500);
  Idle jp_idle = measure_idle(jp, idle_s);
  Busy jp_busy = measure_feed(jp, jp.pid(), masters, {}, feed_s);
  jp.pump(500);
  long jp_read = hex_bytes_in(jp.output());
  jp.signal(SIGTERM);
  jp.wait_exit(3000);

  // ---- figures ----
  std::printf("four ports at 115200 baud, fed %.0f s each (%ld bytes per port)\n", feed_s, expected);
  bool all = true;
  for (int p = 0; p < 4; ++p) {
    std::printf("  COM%d: sent %ld, counted on the status row %ld%s\n", p + 1, expected, counted[p],
                counted[p] == expected ? "" : "  MISMATCH");
    all = all && counted[p] == expected;
  }
  std::printf("  counted = sent on every port: %s\n", all ? "yes" : "NO");
  double tap_pct = tap_busy.cpu_per_s / 1e7, jp_pct = jp_busy.cpu_per_s / 1e7;
  std::printf("busy CPU: tapline %.2f%% of a core (%.1f ms/s, %.0f wake-ups/s), jpnevulator %.2f%% (%.1f ms/s, %.0f "
              "wake-ups/s; it printed %ld of the %ld bytes sent)\n",
              tap_pct, tap_busy.cpu_per_s / 1e6, tap_busy.wakeups_per_s, jp_pct, jp_busy.cpu_per_s / 1e6,
              jp_busy.wakeups_per_s, jp_read, 4 * expected);
  double ratio = jp_pct > 0 ? tap_pct / jp_pct : 0;
  std::printf("  ratio tapline / jpnevulator = %.3f (target <= 0.5: %s)\n", ratio, ratio <= 0.5 ? "met" : "NOT met");
  if (!latency.empty()) {
    double median = latency[latency.size() / 2];
    std::printf("latency byte -> cell, %zu samples: median %.2f ms, 90th %.2f ms, max %.2f ms (target median < 20 ms: %s)\n",
                latency.size(), median, latency[latency.size() * 9 / 10], latency.back(), median < 20 ? "met" : "NOT met");
  }
  std::printf("idle over %d s, four ports started: tapline %.4f%% of a core, %.1f wake-ups/s (target < 0.2%%: %s); "
              "jpnevulator %.4f%%, %.1f wake-ups/s\n",
              idle_s, tap_idle.percent, tap_idle.wakeups_per_s, tap_idle.percent < 0.2 ? "met" : "NOT met",
              jp_idle.percent, jp_idle.wakeups_per_s);
  for (int fd : masters) ::close(fd);
  for (int fd : slaves) ::close(fd);
  return all ? 0 : 1;
}
