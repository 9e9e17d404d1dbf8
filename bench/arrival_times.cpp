// Arrival times: how far the times in the monitor's time files are from the
// moments the bytes were sent. The real monitor runs unattended with two
// ports at 115200 baud, capturing into its log directory; both ports are fed
// the same bursts of 100 bytes (8.7 ms of line time), most of them far apart
// and some 5.5 to 8 ms after the one before, while it is still on the
// modelled wire. Each burst should start a record in each port's time file;
// its error is the record's time less the time the burst was written.
// jpnevulator, reading a third pseudo-terminal fed the same bursts and
// printing a time before every stream of bytes that follows a 5 ms gap, is
// measured the same way in the same run. Each is measured on the machine as
// it is and then with busy processes of our own making running beside it.
// Usage: bench_arrival_times [bursts per run, default 80] [busy processes, default the CPU count]
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/smoke.h"
#include "tests/support/capture_run.h"
#include "tests/support/capture_sets_on_disk.h"
#include "tests/support/headless_run.h"
#include "tests/support/line_peer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/time_file_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int PORTS = 2;
constexpr size_t BURST_BYTES = 100;

int64_t unix_micros() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The gap before each burst after the first, in microseconds: one in three
// follows its predecessor closely, the others come 40 to 300 ms later.
std::vector<int64_t> burst_gaps(int bursts) {
  std::mt19937 rng(7);
  std::vector<int64_t> gaps;
  for (int j = 1; j < bursts; ++j) {
    bool close = rng() % 3 == 0 && (gaps.empty() || gaps.back() > 20000);
    gaps.push_back(close ? 5500 + static_cast<int64_t>(rng() % 2500) : 40000 + static_cast<int64_t>(rng() % 260000));
  }
  return gaps;
}

// Busy processes that spin until they are killed.
std::vector<pid_t> start_load(int count) {
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

void stop_load(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) kill(pid, SIGKILL);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

// A pseudo-terminal pair for the peer reader: the master the bench writes
// to, the slave (raw) that jpnevulator reads.
struct PtyPair {
  int master = -1, slave = -1;
  std::string slave_name;
  bool open() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    slave_name = ptsname(master);
    slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) return false;
    termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    return true;
  }
  ~PtyPair() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
};

pid_t start_jpnevulator(const std::string& tty, const std::string& out, size_t count) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TZ", "UTC0", 1);
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    std::string n = std::to_string(count);
    execlp("jpnevulator", "jpnevulator", "--read", "--timing-print", "--timing-delta=5000", "--count", n.c_str(),
           "--tty", tty.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

bool holds_open(pid_t pid, const std::string& path) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(e.path(), link_ec).string() == path) return true;
  }
  return false;
}

// jpnevulator's output: "YYYY-MM-DD HH:MM:SS.UUUUUU:" lines, each before
// the bytes (hex, 16 to a line) of a stream. The stream starts, as offsets
// into what it read, with their times in Unix microseconds.
std::vector<TimeRecord> jpnevulator_records(const std::string& path) {
  std::vector<TimeRecord> records;
  std::ifstream in(path);
  uint64_t offset = 0;
  for (std::string line; std::getline(in, line);) {
    tm when{};
    unsigned micros = 0;
    if (line.size() >= 27 && line[4] == '-' && line[26] == ':' &&
        std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%u", &when.tm_year, &when.tm_mon, &when.tm_mday, &when.tm_hour,
                    &when.tm_min, &when.tm_sec, &micros) == 7) {
      when.tm_year -= 1900;
      when.tm_mon -= 1;
      records.push_back({offset, static_cast<uint64_t>(timegm(&when)) * 1000000u + micros});
      continue;
    }
    std::istringstream hex(line);
    for (std::string byte; hex >> byte;) ++offset;
  }
  return records;
}

// The errors of one reader against the bursts sent: for each burst whose
// first byte has a record, record time less send time (microseconds).
struct Errors {
  std::vector<int64_t> us;
  size_t missing = 0;  // bursts with no record at their first byte
  size_t extra = 0;    // records at no burst's first byte
};

Errors errors_of(const std::vector<TimeRecord>& records, const std::vector<int64_t>& sent_at) {
  Errors e;
  size_t r = 0;
  for (size_t j = 0; j < sent_at.size(); ++j) {
    uint64_t start = j * BURST_BYTES;
    while (r < records.size() && records[r].offset < start) {
      ++e.extra;
      ++r;
    }
    if (r < records.size() && records[r].offset == start) {
      e.us.push_back(static_cast<int64_t>(records[r].micros) - sent_at[j]);
      ++r;
    } else {
      ++e.missing;
    }
  }
  e.extra += records.size() - r;
  return e;
}

void print_errors(const char* who, Errors e) {
  if (e.us.empty()) {
    std::printf("  %-26s no bursts matched (%zu missing)\n", who, e.missing);
    return;
  }
  int64_t earliest = *std::min_element(e.us.begin(), e.us.end());
  for (int64_t& v : e.us) v = v < 0 ? -v : v;
  std::sort(e.us.begin(), e.us.end());
  auto at = [&](double p) {
    size_t k = static_cast<size_t>(std::ceil(p * static_cast<double>(e.us.size())));
    return static_cast<double>(e.us[k == 0 ? 0 : k - 1]) / 1000.0;
  };
  std::printf("  %-26s |error| ms: median %6.3f  90th %6.3f  99th %6.3f  max %6.3f   earliest %+7.3f   "
              "bursts %zu, missing %zu, extra records %zu\n",
              who, at(0.5), at(0.9), at(0.99), at(1.0), static_cast<double>(earliest) / 1000.0, e.us.size(), e.missing,
              e.extra);
}

bool run_once(int bursts, int load) {
  std::printf("%s\n", load ? ("with " + std::to_string(load) + " busy processes").c_str() : "as the machine is");
  ScratchDir dir;
  fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
  write_capture_config(dir.path(), PORTS, 115200, "NN");
  fs::create_directory(dir.file("logs"));
  HeadlessRun monitor(dir.file("tapline"), dir.path(), {"--headless", "--log-dir", "logs"});
  std::string last_port = "COM" + std::to_string(PORTS) + " pty:COM" + std::to_string(PORTS) + ": waiting";
  if (!wait_for(10, [&] { return monitor.errors().find(last_port) != std::string::npos; })) {
    std::printf("  the monitor did not start: %s\n", monitor.errors().c_str());
    return false;
  }
  std::vector<std::unique_ptr<LinePeer>> peers;
  for (int i = 1; i <= PORTS; ++i) peers.push_back(std::make_unique<LinePeer>(dir.file("COM" + std::to_string(i))));
  PtyPair pair;
  if (!pair.open()) {
    std::printf("  no pseudo-terminal for jpnevulator\n");
    return false;
  }
  size_t total = static_cast<size_t>(bursts) * BURST_BYTES;
  pid_t jp = start_jpnevulator(pair.slave_name, dir.file("jpnevulator.out"), total);
  if (!wait_for(5, [&] { return holds_open(jp, pair.slave_name); })) {
    std::printf("  jpnevulator did not open %s\n", pair.slave_name.c_str());
    kill(jp, SIGKILL);
    waitpid(jp, nullptr, 0);
    return false;
  }
  // The monitor sees the peers hold their lines before the first burst.
  wait_for(5, [&] { return monitor.errors().find("COM" + std::to_string(PORTS) + " pty:COM" + std::to_string(PORTS) + ": up") != std::string::npos; });
  usleep(200000);

  std::vector<pid_t> busy = start_load(load);
  std::vector<int64_t> gaps = burst_gaps(bursts);
  std::vector<int64_t> sent_port[PORTS], sent_peer;
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (int j = 0; j < bursts; ++j) {
    if (j > 0) {
      int64_t ns = next.tv_nsec + gaps[j - 1] * 1000;
      next.tv_sec += ns / 1000000000;
      next.tv_nsec = ns % 1000000000;
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
      }
    }
    std::string burst(BURST_BYTES, static_cast<char>('A' + j % 26));
    // A burst is sent when its write begins: no reader can have it earlier.
    for (int i = 0; i < PORTS; ++i) {
      peers[i]->send_now(burst);
      sent_port[i].push_back(unix_micros());
      peers[i]->step();
    }
    sent_peer.push_back(unix_micros());
    if (::write(pair.master, burst.data(), burst.size()) != static_cast<ssize_t>(burst.size()))
      std::printf("  short write to jpnevulator's terminal\n");
  }
  stop_load(busy);

  int status = 0;
  bool jp_done = wait_for(10, [&] { return waitpid(jp, &status, WNOHANG) == jp; });
  if (!jp_done) {
    kill(jp, SIGKILL);
    waitpid(jp, nullptr, 0);
  }
  // Everything sent is in the captures before the monitor is ended.
  auto captured = [&] {
    std::vector<CaptureSetFiles> sets = read_capture_sets(dir.file("logs"));
    if (sets.empty()) return false;
    for (int i = 0; i < PORTS; ++i)
      if (sets.back().port[i].size() < total) return false;
    return true;
  };
  bool all = wait_for(10, captured);
  monitor.signal(SIGTERM);
  int exit_status = 0;
  monitor.wait_exit(10, exit_status);
  if (!all) std::printf("  the captures do not hold every byte sent\n");

  std::vector<CaptureSetFiles> sets = read_capture_sets(dir.file("logs"));
  if (sets.empty()) {
    std::printf("  no capture set\n");
    return false;
  }
  Errors monitor_errors;
  for (int i = 0; i < PORTS; ++i) {
    TimeFileText t;
    std::string why;
    if (!parse_time_file(sets.back().time_files[i], t, &why)) {
      std::printf("  COM%d's time file: %s\n", i + 1, why.c_str());
      return false;
    }
    Errors e = errors_of(t.records, sent_port[i]);
    monitor_errors.us.insert(monitor_errors.us.end(), e.us.begin(), e.us.end());
    monitor_errors.missing += e.missing;
    monitor_errors.extra += e.extra;
  }
  print_errors("tapline time files", monitor_errors);
  if (!jp_done) std::printf("  jpnevulator did not read every byte\n");
  print_errors("jpnevulator --timing-print", errors_of(jpnevulator_records(dir.file("jpnevulator.out")), sent_peer));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = take_smoke_flag(argc, argv);
  int bursts = argc > 1 ? std::atoi(argv[1]) : smoke ? 4 : 80;
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  int load = argc > 2 ? std::atoi(argv[2]) : smoke ? 0 : static_cast<int>(cpus > 0 ? cpus : 4);
  if (bursts < 2 || load < 0) {
    std::fprintf(stderr, "usage: bench_arrival_times [bursts per run] [busy processes]\n");
    return 2;
  }
  std::printf("%d bursts of %zu bytes a run on %d ports at 115200 baud, %ld CPUs\n", bursts, BURST_BYTES, PORTS, cpus);
  bool ok = run_once(bursts, 0);
  if (load > 0) ok = run_once(bursts, load) && ok;
  return ok ? 0 : 1;
}
