// Headless soak: the real monitor without a terminal, four ports fed with
// random bytes at the line rate by peers on their pseudo-terminals, every
// port and the merged stream captured in sets rotated on a period, a reader
// on every port socket and on the events socket, and one client on COM1
// that never reads (it must be dropped, costing the others nothing).
// Printed: the monitor's CPU (share of one core) and resident memory over
// the run, beside four socat processes that log the same streams from
// pseudo-terminals to files in the same run (the floor of the job); then
// the bytes lost in the capture sets and at each reader (must be 0).
// Usage: bench_headless_soak [seconds, default 600] [baud, default 921600]
//                            [rotation period in seconds, default 60]
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/smoke.h"
#include "tests/support/capture_run.h"
#include "tests/support/capture_sets_on_disk.h"
#include "tests/support/headless_run.h"
#include "tests/support/line_peer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/socket_client.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int PORTS = 4;

// CPU seconds (user + system) and resident kilobytes of a process.
struct Usage {
  double cpu_s = 0;
  long rss_kb = 0;
};

Usage usage_of(pid_t pid) {
  Usage u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long ut = 0, st = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) ut = std::stoull(f);
      if (i == 15) st = std::stoull(f);
    }
    u.cpu_s = static_cast<double>(ut + st) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) u.rss_kb = std::atol(line.c_str() + 6);
  return u;
}

// A reader that checks what it gets against what the port's peer sent,
// without keeping it: how many bytes came, and where they first differ
// (after a loss everything that follows is out of place).
struct StreamCheck {
  size_t received = 0;
  long first_difference = -1;
  template <typename Bytes>
  void take(const Bytes& got, const std::vector<uint8_t>& sent) {
    for (unsigned char c : got) {
      if (first_difference < 0 && (received >= sent.size() || sent[received] != c))
        first_difference = static_cast<long>(received);
      ++received;
    }
  }
  size_t lost(const std::vector<uint8_t>& sent) const { return sent.size() > received ? sent.size() - received : 0; }
  bool exact(const std::vector<uint8_t>& sent) const { return first_difference < 0 && received == sent.size(); }
};

// The events socket's lines, decoded back into one stream per port.
struct EventCheck {
  std::string partial;
  StreamCheck port[PORTS];
  size_t lines = 0;
  void take(const std::string& got, const std::vector<std::unique_ptr<LinePeer>>& peers) {
    partial += got;
    size_t start = 0;
    for (size_t nl; (nl = partial.find('\n', start)) != std::string::npos; start = nl + 1) {
      ++lines;
      std::string line = partial.substr(start, nl - start);
      size_t p = line.find("\"port\":\"COM");
      size_t b = line.find("\"bytes\":\"");
      if (p == std::string::npos || b == std::string::npos) continue;
      int i = line[p + 11] - '1';
      if (i < 0 || i >= PORTS) continue;
      std::string bytes;
      for (size_t h = b + 9; h + 1 < line.size() && line[h] != '"'; h += 2)
        bytes += static_cast<char>(std::stoi(line.substr(h, 2), nullptr, 16));
      port[i].take(bytes, peers[i]->sent());
    }
    partial.erase(0, start);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = take_smoke_flag(argc, argv);
  double seconds = argc > 1 ? std::atof(argv[1]) : smoke ? 2 : 600;
  long baud = argc > 2 ? std::atol(argv[2]) : 921600;
  long period = argc > 3 ? std::atol(argv[3]) : smoke ? 1 : 60;
  double bytes_per_second = static_cast<double>(baud) / 10;  // 8N1
  ScratchDir dir;
  fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
  write_capture_config(dir.path(), PORTS, static_cast<int32_t>(baud), "NNNN");
  fs::create_directory(dir.file("logs"));
  fs::create_directory(dir.file("floor"));
  HeadlessRun monitor(dir.file("tapline"), dir.path(),
                      {"--headless", "--log-dir", "logs", "--rotate-every", std::to_string(period) + "s", "--socket",
                       "socks"});
  if (!wait_for(10, [&] {
        for (int i = 1; i <= PORTS; ++i)
          if (!fs::exists(dir.file("COM" + std::to_string(i)))) return false;
        // The ports have started (their lines are told) and their settings
        // have reached the pseudo-terminals, which a peer opened before
        // would otherwise set back.
        return fs::exists(dir.file("socks/events")) &&
               monitor.errors().find("COM4 pty:COM4: waiting") != std::string::npos;
      })) {
    std::printf("the monitor did not start: %s\n", monitor.errors().c_str());
    return 1;
  }
  usleep(100000);
  // The floor: socat logging a pseudo-terminal to a file, one per port.
  std::vector<pid_t> floor;
  for (int i = 1; i <= PORTS; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      std::string pty = "pty,raw,echo=0,link=" + dir.file("floor/pty" + std::to_string(i));
      std::string out = "create:" + dir.file("floor/out" + std::to_string(i));
      execlp("socat", "socat", "-u", pty.c_str(), out.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    floor.push_back(pid);
  }
  if (!wait_for(10, [&] {
        for (int i = 1; i <= PORTS; ++i)
          if (!fs::exists(dir.file("floor/pty" + std::to_string(i)))) return false;
        return true;
      })) {
    std::printf("socat did not start\n");
    return 1;
  }
  std::vector<std::unique_ptr<LinePeer>> peers, floor_peers;
  int readers[PORTS];
  for (int i = 0; i < PORTS; ++i) {
    std::string n = std::to_string(i + 1);
    peers.push_back(std::make_unique<LinePeer>(dir.file("COM" + n)));
    floor_peers.push_back(std::make_unique<LinePeer>(dir.file("floor/pty" + n)));
    readers[i] = connect_to(dir.file("socks/COM" + n));
  }
  int events = connect_to(dir.file("socks/events"));
  int idle = connect_to(dir.file("socks/COM1"));
  // The monitor sends nothing to a pseudo-terminal before it has seen the
  // peer hold it; the peers' first byte goes once it has been accepted.
  usleep(300000);
  for (int i = 0; i < PORTS; ++i) {
    peers[i]->start_random(100u + static_cast<uint32_t>(i), bytes_per_second, false);
    floor_peers[i]->start_random(100u + static_cast<uint32_t>(i), bytes_per_second, false);
  }
  Usage m0 = usage_of(monitor.pid()), f0[PORTS];
  for (int i = 0; i < PORTS; ++i) f0[i] = usage_of(floor[i]);
  StreamCheck socket_check[PORTS];
  EventCheck event_check;
  long rss_first = 0, rss_max = 0, rss_last = 0;
  bool idle_dropped = false;
  double idle_dropped_at = 0;
  double start = monotonic_seconds(), next_sample = start + 10;
  std::printf("headless soak: %d ports at %ld baud for %.0f s, new sets every %ld s, a reader on every socket\n", PORTS,
              baud, seconds, period);
  std::fflush(stdout);
  auto serve = [&] {
    for (int i = 0; i < PORTS; ++i) {
      peers[i]->step();
      floor_peers[i]->step();
      std::string got;
      read_available(readers[i], got);
      socket_check[i].take(got, peers[i]->sent());
    }
    std::string got;
    read_available(events, got);
    event_check.take(got, peers);
    if (!idle_dropped) {
      // The idle client never reads its data; it only looks whether the
      // monitor has closed its end (a peek at one byte would read it).
      pollfd p{idle, POLLRDHUP, 0};
      if (poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP))) {
        idle_dropped = true;
        idle_dropped_at = monotonic_seconds() - start;
      }
    }
  };
  while (monotonic_seconds() < start + seconds) {
    serve();
    if (monotonic_seconds() >= next_sample) {
      Usage u = usage_of(monitor.pid());
      if (rss_first == 0) rss_first = u.rss_kb;
      rss_max = std::max(rss_max, u.rss_kb);
      rss_last = u.rss_kb;
      next_sample += 10;
    }
    usleep(1000);
  }
  for (auto& p : peers) p->stop_sending();
  for (auto& p : floor_peers) p->stop_sending();
  size_t backlog = 0, floor_backlog = 0;
  for (int i = 0; i < PORTS; ++i) {
    backlog += peers[i]->backlog();
    floor_backlog += floor_peers[i]->backlog();
  }
  // What is still on its way arrives; a reader that gets nothing more for
  // two seconds has all it will get.
  size_t last_total = 0;
  double last_progress = monotonic_seconds();
  wait_for(30, [&] {
    serve();
    size_t total = 0;
    for (int i = 0; i < PORTS; ++i) total += socket_check[i].received + event_check.port[i].received;
    if (total != last_total) {
      last_total = total;
      last_progress = monotonic_seconds();
    }
    if (monotonic_seconds() > last_progress + 2) return true;
    for (int i = 0; i < PORTS; ++i)
      if (socket_check[i].received < peers[i]->sent().size() || event_check.port[i].received < peers[i]->sent().size())
        return false;
    return true;
  });
  double elapsed = monotonic_seconds() - start;
  Usage m1 = usage_of(monitor.pid());
  double floor_cpu = 0;
  for (int i = 0; i < PORTS; ++i) floor_cpu += usage_of(floor[i]).cpu_s - f0[i].cpu_s;
  monitor.signal(SIGTERM);
  int status = 0;
  monitor.wait_exit(30, status);
  for (pid_t pid : floor) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }

  std::printf("monitor CPU: %.2f%% of one core (%.2f s in %.0f s)\n", 100 * (m1.cpu_s - m0.cpu_s) / elapsed,
              m1.cpu_s - m0.cpu_s, elapsed);
  std::printf("socat x4 logging the same streams (floor): %.2f%% of one core\n", 100 * floor_cpu / elapsed);
  std::printf("monitor memory (resident): first sample %ld KB, last %ld KB, most %ld KB\n", rss_first, rss_last,
              rss_max);
  std::printf("bytes the peers could not hand over at the line rate when sending stopped: monitor %zu, socat %zu\n",
              backlog, floor_backlog);
  std::printf("idle client on COM1: %s", idle_dropped ? "dropped" : "not dropped");
  if (idle_dropped) std::printf(" after %.1f s", idle_dropped_at);
  std::printf("\n");

  // The capture sets, one at a time: each port's files in order must give
  // back what its peer sent; every merged file splits into its set's files.
  std::vector<std::string> stamps = capture_set_stamps(dir.file("logs"));
  StreamCheck file_check[PORTS];
  size_t unequal_sets = 0, sent_total = 0;
  for (const std::string& stamp : stamps) {
    CaptureSetFiles set = read_capture_set(dir.file("logs"), stamp);
    std::vector<uint8_t> split[PORTS];
    if (set.merged.size() != set.tags.size() || !split_merged(set.merged, set.tags, split)) ++unequal_sets;
    for (int i = 0; i < PORTS; ++i) {
      if (split[i] != set.port[i]) ++unequal_sets;
      file_check[i].take(set.port[i], peers[i]->sent());
    }
  }
  bool exact = unequal_sets == 0;
  auto report = [&](const char* what, StreamCheck (&checks)[PORTS]) {
    size_t lost = 0;
    std::printf("%s:", what);
    for (int i = 0; i < PORTS; ++i) {
      const std::vector<uint8_t>& sent = peers[i]->sent();
      lost += checks[i].lost(sent);
      exact = exact && checks[i].exact(sent);
      std::printf(" COM%d %zu of %zu", i + 1, checks[i].received, sent.size());
      if (checks[i].first_difference >= 0) std::printf(" (differs from byte %ld)", checks[i].first_difference);
      std::printf(";");
    }
    std::printf(" lost %zu\n", lost);
  };
  for (int i = 0; i < PORTS; ++i) sent_total += peers[i]->sent().size();
  std::printf("sent %zu bytes; %zu capture sets, sets whose merged, tag and port files disagree: %zu\n", sent_total,
              stamps.size(), unequal_sets);
  report("capture files", file_check);
  report("socket readers", socket_check);
  report("events reader", event_check.port);
  std::printf("events lines: %zu\n", event_check.lines);
  std::printf("monitor exit status %d (%d after SIGTERM expected)\n", status, 128 + SIGTERM);
  bool ok = exact && status == 128 + SIGTERM;
  if (!ok) std::printf("monitor log:\n%s", monitor.errors().c_str());
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
