// Four busy lines at 115200 and at 921600 baud: tapline with its four ports
// on pseudo-terminals, every per-port capture and the merged capture open,
// each line fed by a peer process writing at the line rate in 1 ms writes,
// while tapline draws into a real terminal (a pseudo-terminal read through
// libvterm); then jpnevulator reading four pseudo-terminal lines fed the
// same way, in the same run. For each rate:
//   - bytes sent, counted on each status row and in each capture file, the
//     merged capture split by its tag file against each port's file, and
//     the five time files written;
//   - how soon after the last write every status row showed its whole
//     count: the screen keeping up with the lines;
//   - CPU of each program per second of feeding, its wake-ups per second,
//     the CPU per byte, and the ratio tapline / jpnevulator (target <= 0.5).
//
//   bench_line_rates [seconds per rate, default 60] [rate ...; default 115200 921600]
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/smoke.h"
#include "tests/support/capture_run.h"
#include "tests/support/line_peer.h"
#include "tests/support/peer_usage.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/term_session.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Clock = std::chrono::steady_clock;

constexpr int PORTS = 4;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Byte i of port p's stream: text with a control byte now and then, so the
// monitor draws mnemonics too, and each port's stream its own.
uint8_t stream_byte(int p, uint64_t i) {
  if (i % 16 == 15) return static_cast<uint8_t>((i + static_cast<uint64_t>(p)) % 32);
  return static_cast<uint8_t>(0x20 + (i + 7 * static_cast<uint64_t>(p)) % 95);
}

// A peer process: `total` bytes of port p's stream into fd (or the file at
// path), one write a millisecond at the line's byte rate.
pid_t start_feeder(int p, int fd, const std::string& path, uint64_t total, double bytes_per_s) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0) _exit(2);
  uint64_t sent = 0;
  Clock::time_point start = Clock::now();
  std::vector<char> buf(65536);
  while (sent < total) {
    uint64_t due = std::min<uint64_t>(total, static_cast<uint64_t>(seconds_since(start) * bytes_per_s));
    size_t n = static_cast<size_t>(std::min<uint64_t>(due - sent, buf.size()));
    for (size_t k = 0; k < n; ++k) buf[k] = static_cast<char>(stream_byte(p, sent + k));
    ssize_t w = n ? ::write(fd, buf.data(), n) : 0;
    if (w < 0) _exit(3);
    sent += static_cast<uint64_t>(w);
    usleep(1000);
  }
  _exit(0);
}

struct Figures {
  double cpu_ms_per_s = 0, wakeups_per_s = 0, ns_per_byte = 0;
  double fed_s = 0;  // how long the feeding took: the line rate kept when it is the planned time
  Clock::time_point fed_end{};  // when the last feeder wrote its last bytes
  bool bytes_ok = false;
};

// Feeds four lines for `seconds` while the session's terminal is read, then
// reads it on for 300 ms, or until the screen shows it caught up.
Figures feed(TermSession& s, const std::vector<int>& fds, const std::vector<std::string>& paths, uint64_t total,
             double bytes_per_s, double seconds,
             const std::function<bool(const TermSession&)>& caught_up = [](const TermSession&) { return false; }) {
  Usage before = usage_of(s.pid());
  Clock::time_point start = Clock::now();
  std::vector<pid_t> feeders;
  for (int p = 0; p < PORTS; ++p)
    feeders.push_back(start_feeder(p, fds.empty() ? -1 : fds[p], paths.empty() ? "" : paths[p], total, bytes_per_s));
  while (any_running(feeders)) s.pump(20);
  Clock::time_point fed_end = Clock::now();
  s.wait_until(caught_up, 300);  // what was still on its way
  Usage after = usage_of(s.pid());
  double wall = std::max(seconds, seconds_since(start));
  Figures f;
  f.fed_s = wall;
  f.fed_end = fed_end;
  f.cpu_ms_per_s = (after.cpu_ns - before.cpu_ns) / wall / 1e6;
  f.wakeups_per_s = static_cast<double>(after.switches - before.switches) / wall;
  f.ns_per_byte = (after.cpu_ns - before.cpu_ns) / static_cast<double>(PORTS * total);
  if (!wait_children(feeders)) std::printf("  (a feeder failed)\n");
  return f;
}

std::vector<uint8_t> expected_stream(int p, uint64_t total) {
  std::vector<uint8_t> v(total);
  for (uint64_t i = 0; i < total; ++i) v[i] = stream_byte(p, i);
  return v;
}

Figures run_tapline(int32_t rate, double seconds) {
  Figures f;
  ScratchDir dir;
  fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
  write_capture_config(dir.path(), PORTS, rate, "NNNN");
  TermOptions o;
  o.path = dir.file("tapline");
  o.cwd = dir.path();
  TermSession s(o);
  std::string shown = "," + std::to_string(rate) + ",N,8,1";
  for (int p = 0; p < PORTS; ++p)
    if (!s.wait_until([&](const TermSession& t) { return t.row_cp437(default_status_row(PORTS, p)).find(shown) != std::string::npos; },
                      10000)) {
      std::printf("  tapline port %d did not start at %d:\n%s", p + 1, rate, s.screen_text().c_str());
      return f;
    }
  if (!open_all_captures(s, PORTS)) {
    std::printf("  the captures did not open\n");
    return f;
  }
  // Every line held by a peer, as while fed.
  std::vector<int> held;
  std::vector<std::string> links;
  for (int p = 1; p <= PORTS; ++p) {
    links.push_back(dir.file("COM" + std::to_string(p)));
    held.push_back(::open(links.back().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
  }
  s.pump(500);
  const double bytes_per_s = rate / 10.0;
  const uint64_t total = static_cast<uint64_t>(seconds * bytes_per_s);
  auto all_counted = [&](const TermSession& t) {
    for (int p = 0; p < PORTS; ++p)
      if (shown_count(t, PORTS, p) != static_cast<long>(total)) return false;
    return true;
  };
  f = feed(s, {}, links, total, bytes_per_s, seconds, all_counted);
  bool counted = s.wait_until(all_counted, 30000);
  for (int p = 0; p < PORTS; ++p) std::printf("  COM%d: sent %lu, counted %ld\n", p + 1, static_cast<unsigned long>(total), shown_count(s, PORTS, p));
  // The screen keeps up when the counters show everything soon after the last write.
  if (counted)
    std::printf("  every status row showed its whole count %.0f ms after the last write\n",
                std::chrono::duration<double, std::milli>(Clock::now() - f.fed_end).count());
  for (int fd : held) ::close(fd);
  s.pump(300);
  s.send(keys::alt('x'));
  if (!s.wait_exit(30000)) s.signal(SIGTERM);
  s.wait_exit(5000);

  bool ok = counted;
  std::vector<uint8_t> per_port[PORTS];
  for (int p = 0; p < PORTS; ++p) {
    per_port[p] = read_bytes(dir.file("CAPMON" + std::to_string(p + 1) + ".TXT"));
    std::vector<uint8_t> want = expected_stream(p, total);
    bool same = per_port[p] == want;
    auto diff = std::mismatch(per_port[p].begin(), per_port[p].end(), want.begin(), want.end());
    std::printf("  COM%d capture: %zu bytes, %s", p + 1, per_port[p].size(), same ? "equal to what was sent\n" : "DIFFERENT");
    if (!same) std::printf(" from byte %zu\n", static_cast<size_t>(diff.first - per_port[p].begin()));
    ok = ok && same;
  }
  std::vector<uint8_t> split[4];
  bool merged = split_merged(read_bytes(dir.file("CAPMRG.TXT")), read_bytes(dir.file("CAPMRG.MRG")), split);
  for (int p = 0; p < PORTS && merged; ++p) merged = split[p] == per_port[p];
  std::printf("  merged capture split by its tags: %s\n", merged ? "each port's stream" : "WRONG");
  // Every capture keeps its time file beside it.
  size_t time_bytes = 0;
  bool times = true;
  for (const char* name : {"CAPMON1.TIM", "CAPMON2.TIM", "CAPMON3.TIM", "CAPMON4.TIM", "CAPMRG.TIM"}) {
    size_t n = read_bytes(dir.file(name)).size();
    times = times && n > 0;
    time_bytes += n;
  }
  std::printf("  time files: %s, %zu bytes in all\n", times ? "all five written" : "MISSING", time_bytes);
  merged = merged && times;
  f.bytes_ok = ok && merged;
  return f;
}

Figures run_jpnevulator(int32_t rate, double seconds) {
  Figures f;
  std::vector<int> masters, slaves;
  TermOptions j;
  j.path = "/usr/bin/jpnevulator";
  j.args = {"--read", "--ascii"};
  for (int i = 0; i < PORTS; ++i) {
    int m = -1, sl = -1;
    char name[256];
    if (openpty(&m, &sl, name, nullptr, nullptr) != 0) return f;
    fcntl(m, F_SETFD, FD_CLOEXEC);
    fcntl(sl, F_SETFD, FD_CLOEXEC);
    termios t;
    tcgetattr(sl, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, rate == 921600 ? B921600 : B115200);
    tcsetattr(sl, TCSANOW, &t);
    masters.push_back(m);
    slaves.push_back(sl);
    j.args.push_back("--tty");
    j.args.push_back(name);
  }
  TermSession jp(j);
  jp.pump(500);
  const double bytes_per_s = rate / 10.0;
  const uint64_t total = static_cast<uint64_t>(seconds * bytes_per_s);
  f = feed(jp, masters, {}, total, bytes_per_s, seconds);
  jp.pump(1000);
  long printed = hex_bytes_in(jp.output());
  std::printf("  jpnevulator printed %ld of the %lu bytes sent\n", printed, static_cast<unsigned long>(PORTS * total));
  f.bytes_ok = printed == static_cast<long>(PORTS * total);
  jp.signal(SIGTERM);
  jp.wait_exit(3000);
  for (int fd : masters) ::close(fd);
  for (int fd : slaves) ::close(fd);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = take_smoke_flag(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : smoke ? 1.0 : 60.0;
  std::vector<int32_t> rates;
  for (int i = 2; i < argc; ++i) rates.push_back(std::atoi(argv[i]));
  if (rates.empty()) rates = smoke ? std::vector<int32_t>{115200} : std::vector<int32_t>{115200, 921600};
  if (seconds <= 0) {
    std::printf("usage: %s [seconds per rate] [rate ...]\n", argv[0]);
    return 2;
  }
  struct Row {
    int32_t rate;
    Figures tap, jp;
  };
  std::vector<Row> rows;
  for (int32_t rate : rates) {
    std::printf("four ports at %d baud, fed %.0f s each in 1 ms writes, all captures open\n", rate, seconds);
    Row r{rate, run_tapline(rate, seconds), run_jpnevulator(rate, seconds)};
    rows.push_back(r);
  }
  std::printf("\n%-8s | %-52s | %-42s | %s\n", "rate", "tapline: fed in s, CPU ms/s, wake-ups/s, ns/byte, bytes",
              "jpnevulator: fed in s, CPU ms/s, wake-ups/s, ns/byte", "ratio (target <= 0.5)");
  for (const Row& r : rows) {
    double ratio = r.jp.cpu_ms_per_s > 0 ? r.tap.cpu_ms_per_s / r.jp.cpu_ms_per_s : 0;
    std::printf("%-8d | %6.1f %7.1f %9.0f %8.0f   %-14s | %6.1f %7.1f %9.0f %8.0f          | %.3f %s\n", r.rate,
                r.tap.fed_s, r.tap.cpu_ms_per_s, r.tap.wakeups_per_s, r.tap.ns_per_byte,
                r.tap.bytes_ok ? "all captured" : "MISMATCH", r.jp.fed_s, r.jp.cpu_ms_per_s, r.jp.wakeups_per_s,
                r.jp.ns_per_byte, ratio, ratio <= 0.5 ? "met" : "NOT met");
  }
  for (const Row& r : rows)
    if (!r.tap.bytes_ok) return 1;
  return 0;
}
