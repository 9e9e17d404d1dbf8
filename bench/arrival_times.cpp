// Arrival times: how far the times in the monitor's time files are from the
// moments the bytes were sent, in three cases, each beside peers measured
// in the same run.
//
// Bursts: the real monitor runs unattended with two ports at 115200 baud,
// capturing into its log directory; both ports are fed the same bursts of
// 100 bytes (8.7 ms of line time), most of them far apart and some 5.5 to
// 8 ms after the one before, while it is still on the modelled wire. Each
// burst should start a record in each port's time file; its error is the
// record's time less the time the burst was written. jpnevulator, reading a
// third pseudo-terminal fed the same bursts and printing a time before every
// stream of bytes that follows a 5 ms gap, is measured the same way in the
// same run. Each is measured on the machine as it is and then with busy
// processes of our own making running beside it.
//
// Start on a busy line: a device (a socat pair fed by a process of its own)
// streams a 7-byte line every 10 ms at 115200 baud for 300 ms before the
// monitor starts. Each time record that starts a line sent after the first
// read is measured against that line's send time; the first record gives
// how long after the monitor's process start its first byte was taken.
// jpnevulator and a "socat -v" relay, started at the same moment on
// pseudo-terminals the device feeds the same lines, are measured alike.
//
// Tap request/answer: an application asks a device through "--tap" and the
// device answers each request at once, each a process of its own; the
// requests' records (the application's port) and the answers' records (the
// line's port) are measured against their send times, and the merged
// capture is checked to hold every answer after its whole request. The same
// conversation runs at the same time through a "socat -v" relay.
//
// Usage: bench_arrival_times [bursts per run, default 80] [busy processes, default the CPU count]
//                            [seconds for the start and tap cases, default 4]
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
#include "tests/support/socat_pair.h"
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

// The same for messages that start at the given offsets of what was read.
Errors errors_at(const std::vector<TimeRecord>& records, const std::vector<uint64_t>& starts,
                 const std::vector<int64_t>& sent_at) {
  Errors e;
  size_t r = 0;
  for (size_t j = 0; j < sent_at.size(); ++j) {
    while (r < records.size() && records[r].offset < starts[j]) {
      ++e.extra;
      ++r;
    }
    if (r < records.size() && records[r].offset == starts[j]) {
      e.us.push_back(static_cast<int64_t>(records[r].micros) - sent_at[j]);
      ++r;
    } else {
      ++e.missing;
    }
  }
  e.extra += records.size() - r;
  return e;
}

Errors errors_of(const std::vector<TimeRecord>& records, const std::vector<int64_t>& sent_at) {
  std::vector<uint64_t> starts;
  for (size_t j = 0; j < sent_at.size(); ++j) starts.push_back(j * BURST_BYTES);
  return errors_at(records, starts, sent_at);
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
              "matched %zu, missing %zu, extra records %zu\n",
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

// "socat -v" writes a header before each block it passes on:
// "> YYYY/MM/DD HH:MM:SS.FFFFFFFFF  length=N from=F to=T", '>' from its left
// address to its right, '<' back, the fraction in microseconds. The
// blocks of one direction as records (offset, Unix microseconds), and the
// directions of every block in the order it told them.
struct RelayLog {
  std::vector<TimeRecord> records[2];  // [0] '>', [1] '<'
  std::string order;                   // one '>' or '<' per byte passed on
};

RelayLog relay_log(const std::string& path) {
  RelayLog log;
  std::ifstream in(path);
  for (std::string text; std::getline(in, text);) {
    // A block that does not end its line (a request ending in '\r') has
    // the next header on the same line: 33 characters before "length=".
    size_t length_at = text.rfind("  length=");
    if (length_at == std::string::npos || length_at < 31) continue;
    const std::string line = text.substr(length_at - 31);
    tm when{};
    unsigned long fraction = 0, length = 0, from = 0;
    char dir = 0;
    if (std::sscanf(line.c_str(), "%c %d/%d/%d %d:%d:%d.%lu length=%lu from=%lu", &dir, &when.tm_year, &when.tm_mon,
                    &when.tm_mday, &when.tm_hour, &when.tm_min, &when.tm_sec, &fraction, &length, &from) != 10 ||
        (dir != '>' && dir != '<'))
      continue;
    when.tm_year -= 1900;
    when.tm_mon -= 1;
    log.records[dir == '<'].push_back({from, static_cast<uint64_t>(timegm(&when)) * 1000000u + fraction % 1000000u});
    log.order.append(length, dir);
  }
  return log;
}

// socat relaying between two addresses, telling what it passes on (with
// times, in UTC) to log_path.
pid_t start_relay(const std::string& left, const std::string& right, const std::string& log_path, bool one_way) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TZ", "UTC0", 1);
    int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    if (one_way)
      execlp("socat", "socat", "-v", "-u", left.c_str(), right.c_str(), static_cast<char*>(nullptr));
    else
      execlp("socat", "socat", "-v", left.c_str(), right.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void end_child(pid_t pid, int sig, double seconds) {
  if (pid <= 0) return;
  if (sig) kill(pid, sig);
  if (wait_for(seconds, [&] { return waitpid(pid, nullptr, WNOHANG) == pid; })) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Offsets and send times of the messages a process of the bench wrote, one
// "offset unix-microseconds" pair a line in path.
void read_sent(const std::string& path, std::vector<uint64_t>& starts, std::vector<int64_t>& sent_at) {
  std::ifstream in(path);
  uint64_t offset = 0;
  int64_t at = 0;
  while (in >> offset >> at) {
    starts.push_back(offset);
    sent_at.push_back(at);
  }
}

// One reader of the start case: the first record's delay after the start,
// then the errors of the lines sent after that first read.
void print_start_case(const char* who, const std::vector<TimeRecord>& records, const std::vector<uint64_t>& starts,
                      const std::vector<int64_t>& sent_at, int64_t started, size_t read_bytes) {
  if (records.empty()) {
    std::printf("  %-26s no record (%zu bytes read)\n", who, read_bytes);
    return;
  }
  std::printf("  %-26s first byte taken %+8.3f ms after the start (record at offset %llu), %zu bytes read\n", who,
              static_cast<double>(static_cast<int64_t>(records[0].micros) - started) / 1000.0,
              static_cast<unsigned long long>(records[0].offset), read_bytes);
  std::vector<uint64_t> later_starts;
  std::vector<int64_t> later_sent;
  for (size_t j = 0; j < starts.size(); ++j)
    if (sent_at[j] > static_cast<int64_t>(records[0].micros) && starts[j] + 7 <= read_bytes) {
      later_starts.push_back(starts[j]);
      later_sent.push_back(sent_at[j]);
    }
  std::vector<TimeRecord> later;
  for (const TimeRecord& r : records)
    if (!later_starts.empty() && r.offset >= later_starts[0]) later.push_back(r);
  print_errors(who, errors_at(later, later_starts, later_sent));
}

constexpr int LINE_BYTES = 7;  // "L00000\n"

// Start on a busy line.
bool run_start_case(double seconds) {
  std::printf("start on a busy line: a 7-byte line every 10 ms at 115200 baud, 300 ms before the start, then %.1f s\n",
              seconds);
  ScratchDir dir;
  fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
  write_capture_config(dir.path(), 1, 115200, "N");
  fs::create_directory(dir.file("line"));
  fs::create_directory(dir.file("logs"));
  SocatPair pair(dir.file("line"));
  PtyPair jp_pty, relay_pty;
  if (!jp_pty.open() || !relay_pty.open()) {
    std::printf("  no pseudo-terminals for the peers\n");
    return false;
  }
  const int lines = static_cast<int>((0.3 + seconds) * 100);
  const size_t total = static_cast<size_t>(lines) * LINE_BYTES;
  // The device: each line to the monitor's line, then to each peer's
  // terminal, each write's time kept. It writes its times when done.
  pid_t device = fork();
  if (device == 0) {
    int fd = ::open(pair.far().c_str(), O_WRONLY | O_NOCTTY);
    if (fd < 0) _exit(2);
    const int out[3] = {fd, jp_pty.master, relay_pty.master};
    std::vector<int64_t> at[3];
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int n = 0; n < lines; ++n) {
      char text[16];
      std::snprintf(text, sizeof text, "L%05d\n", n % 100000);
      for (int k = 0; k < 3; ++k) {
        at[k].push_back(unix_micros());
        if (::write(out[k], text, LINE_BYTES) != LINE_BYTES) _exit(3);
      }
      next.tv_nsec += 10'000'000;
      if (next.tv_nsec >= 1'000'000'000) {
        next.tv_nsec -= 1'000'000'000;
        ++next.tv_sec;
      }
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
      }
    }
    for (int k = 0; k < 3; ++k) {
      std::ofstream f(dir.file("sent" + std::to_string(k)));
      for (size_t n = 0; n < at[k].size(); ++n) f << n * LINE_BYTES << ' ' << at[k][n] << '\n';
    }
    _exit(0);
  }
  usleep(300'000);
  const int64_t started = unix_micros();
  HeadlessRun monitor(dir.file("tapline"), dir.path(), {"--headless", "--log-dir", "logs", pair.dev()});
  pid_t jp = start_jpnevulator(jp_pty.slave_name, dir.file("jpnevulator.out"), total);
  pid_t relay = start_relay("OPEN:" + relay_pty.slave_name + ",raw,echo=0", "OPEN:/dev/null", dir.file("relay.log"), true);

  int status = 0;
  bool device_done = wait_for(seconds + 30, [&] { return waitpid(device, &status, WNOHANG) == device; });
  if (!device_done) end_child(device, SIGKILL, 1);
  bool jp_done = wait_for(10, [&] { return waitpid(jp, nullptr, WNOHANG) == jp; });
  if (!jp_done) end_child(jp, SIGKILL, 1);
  auto captured = [&] {
    std::vector<CaptureSetFiles> sets = read_capture_sets(dir.file("logs"));
    return !sets.empty() && sets.back().port[0].size() >= total;
  };
  bool all = wait_for(10, captured);
  usleep(100'000);  // the relay tells its last block
  end_child(relay, SIGTERM, 5);
  monitor.signal(SIGTERM);
  monitor.wait_exit(10, status);
  if (!device_done) std::printf("  the device did not finish\n");
  if (!all) std::printf("  the capture does not hold every byte sent\n");
  if (!jp_done) std::printf("  jpnevulator did not read every byte\n");

  std::vector<uint64_t> starts[3];
  std::vector<int64_t> sent_at[3];
  for (int k = 0; k < 3; ++k) read_sent(dir.file("sent" + std::to_string(k)), starts[k], sent_at[k]);
  std::vector<CaptureSetFiles> sets = read_capture_sets(dir.file("logs"));
  TimeFileText t;
  std::string why;
  if (sets.empty() || !parse_time_file(sets.back().time_files[0], t, &why)) {
    std::printf("  no time file: %s\n", why.c_str());
    return false;
  }
  print_start_case("tapline time file", t.records, starts[0], sent_at[0], started, sets.back().port[0].size());
  std::vector<TimeRecord> jp_records = jpnevulator_records(dir.file("jpnevulator.out"));
  print_start_case("jpnevulator --timing-print", jp_records, starts[1], sent_at[1], started, jp_done ? total : 0);
  RelayLog log = relay_log(dir.file("relay.log"));
  print_start_case("socat -v relay", log.records[0], starts[2], sent_at[2], started, log.order.size());
  return device_done && all;
}

std::string request_of(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "ping%02d\r", i % 100);
  return text;
}
std::string answer_of(const std::string& request) { return "ACK<" + request.substr(0, request.size() - 1) + ">\r\n"; }

int open_raw(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

// The device of the tap case, a process of its own: answers each request
// as soon as its end has come, keeping each answer's offset and send time
// in sent_path.
pid_t start_answering_device(const std::string& line, const std::string& sent_path) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int fd = open_raw(line);
  FILE* sent = std::fopen(sent_path.c_str(), "w");
  if (fd < 0 || !sent) _exit(2);
  std::string seen;
  size_t offset = 0;
  char buf[256];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) _exit(0);
    for (ssize_t i = 0; i < n; ++i) {
      seen += buf[i];
      if (buf[i] != '\r') continue;
      std::string a = answer_of(seen);
      std::fprintf(sent, "%zu %lld\n", offset, static_cast<long long>(unix_micros()));
      std::fflush(sent);
      if (write(fd, a.data(), a.size()) != static_cast<ssize_t>(a.size())) _exit(3);
      offset += a.size();
      seen.clear();
    }
  }
}

// The application of the tap case: asks, waits for the answer, asks again
// 20 ms later; keeps each request's offset and send time in sent_path.
// Exits 0 when every answer came right.
pid_t start_asking_application(const std::string& link, int exchanges, const std::string& sent_path) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int fd = open_raw(link);
  FILE* sent = std::fopen(sent_path.c_str(), "w");
  if (fd < 0 || !sent) _exit(2);
  usleep(100'000);  // whoever relays hears the link held first
  size_t offset = 0;
  for (int i = 0; i < exchanges; ++i) {
    std::string q = request_of(i), want = answer_of(q), got;
    std::fprintf(sent, "%zu %lld\n", offset, static_cast<long long>(unix_micros()));
    std::fflush(sent);
    if (write(fd, q.data(), q.size()) != static_cast<ssize_t>(q.size())) _exit(3);
    offset += q.size();
    char buf[256];
    double end = monotonic_seconds() + 5;
    while (got.size() < want.size() && monotonic_seconds() < end) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    if (got != want) _exit(4);
    usleep(20'000);
  }
  usleep(300'000);  // the last answer is taken before the link goes
  _exit(0);
}

// How many exchanges of the merged text are not request then whole answer.
// by_byte tells each byte's side ('q' request, 'a' answer) in the order
// merged; an exchange is out of order when an answer byte comes before
// its request's last byte.
size_t exchanges_out_of_order(const std::string& by_byte, int exchanges, size_t q_len, size_t a_len) {
  size_t bad = 0, q_seen = 0, a_seen = 0;
  std::vector<bool> marked(static_cast<size_t>(exchanges), false);
  for (char c : by_byte) {
    if (c == 'q') {
      ++q_seen;
      continue;
    }
    size_t exchange = a_seen / a_len;
    ++a_seen;
    if (exchange < marked.size() && !marked[exchange] && q_seen < (exchange + 1) * q_len) {
      marked[exchange] = true;
      ++bad;
    }
  }
  return bad;
}

bool run_tap_case(double seconds) {
  const int exchanges = std::max(2, static_cast<int>(seconds * 1000 / 30));  // ~30 ms an exchange
  const size_t q_len = request_of(0).size(), a_len = answer_of(request_of(0)).size();
  std::printf("tap request/answer: %d exchanges at 115200 baud, %zu-byte requests, %zu-byte answers\n", exchanges,
              q_len, a_len);
  ScratchDir dir;
  fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
  write_capture_config(dir.path(), 2, 115200, "NN");
  fs::create_directory(dir.file("line"));
  fs::create_directory(dir.file("logs"));
  SocatPair pair(dir.file("line"));
  pid_t device = start_answering_device(pair.far(), dir.file("answers"));
  HeadlessRun monitor(dir.file("tapline"), dir.path(), {"--headless", "--log-dir", "logs", "--tap", "line/dev=APP"});
  // The same conversation through a socat -v relay, at the same time.
  pid_t relay = start_relay("PTY,raw,echo=0,link=" + dir.file("relay-app"),
                            "PTY,raw,echo=0,link=" + dir.file("relay-dev"), dir.file("relay.log"), false);
  if (!wait_for(10, [&] {
        return fs::exists(dir.file("APP")) && fs::exists(dir.file("relay-app")) && fs::exists(dir.file("relay-dev"));
      })) {
    std::printf("  the links did not come: %s\n", monitor.errors().c_str());
    end_child(relay, SIGTERM, 5);
    end_child(device, SIGTERM, 5);
    return false;
  }
  pid_t relay_device = start_answering_device(dir.file("relay-dev"), dir.file("relay-answers"));
  pid_t app = start_asking_application(dir.file("APP"), exchanges, dir.file("requests"));
  pid_t relay_app = start_asking_application(dir.file("relay-app"), exchanges, dir.file("relay-requests"));
  int status = 0;
  double limit = seconds * 3 + 30;
  bool app_ok = wait_for(limit, [&] { return waitpid(app, &status, WNOHANG) == app; }) && WIFEXITED(status) &&
                WEXITSTATUS(status) == 0;
  bool relay_app_ok = wait_for(limit, [&] { return waitpid(relay_app, &status, WNOHANG) == relay_app; }) &&
                      WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const size_t total = static_cast<size_t>(exchanges) * (q_len + a_len);
  bool all = wait_for(10, [&] {
    std::vector<CaptureSetFiles> sets = read_capture_sets(dir.file("logs"));
    return !sets.empty() && sets.back().merged.size() >= total;
  });
  monitor.signal(SIGTERM);
  monitor.wait_exit(10, status);
  end_child(relay, SIGTERM, 5);
  end_child(device, SIGTERM, 5);
  end_child(relay_device, SIGTERM, 5);
  if (!app_ok) std::printf("  the application through the tap did not get every answer\n");
  if (!relay_app_ok) std::printf("  the application through the relay did not get every answer\n");
  if (!all) std::printf("  the merged capture does not hold the whole conversation\n");

  std::vector<uint64_t> q_starts, a_starts, rq_starts, ra_starts;
  std::vector<int64_t> q_sent, a_sent, rq_sent, ra_sent;
  read_sent(dir.file("requests"), q_starts, q_sent);
  read_sent(dir.file("answers"), a_starts, a_sent);
  read_sent(dir.file("relay-requests"), rq_starts, rq_sent);
  read_sent(dir.file("relay-answers"), ra_starts, ra_sent);

  std::vector<CaptureSetFiles> sets = read_capture_sets(dir.file("logs"));
  TimeFileText line_times, app_times;
  std::string why;
  if (sets.empty() || !parse_time_file(sets.back().time_files[0], line_times, &why) ||
      !parse_time_file(sets.back().time_files[1], app_times, &why)) {
    std::printf("  no time files: %s\n", why.c_str());
    return false;
  }
  print_errors("tapline requests", errors_at(app_times.records, q_starts, q_sent));
  print_errors("tapline answers", errors_at(line_times.records, a_starts, a_sent));
  // The conversation as the merged capture holds it, byte by byte.
  std::string conversation, sides;
  for (int i = 0; i < exchanges; ++i) {
    std::string q = request_of(i), a = answer_of(q);
    conversation += q + a;
  }
  const std::string merged(sets.back().merged.begin(), sets.back().merged.end());
  {
    // Which side each merged byte is: its place in the requests or in the
    // answers, taken in turn as the two streams run.
    std::string requests, answers;
    for (int i = 0; i < exchanges; ++i) {
      requests += request_of(i);
      answers += answer_of(request_of(i));
    }
    size_t qi = 0, ai = 0;
    for (char c : merged) {
      bool q_fits = qi < requests.size() && requests[qi] == c, a_fits = ai < answers.size() && answers[ai] == c;
      // Bytes both streams could hold go to the one further behind.
      bool as_q = q_fits && (!a_fits || qi * a_len <= ai * q_len);
      sides += as_q ? 'q' : 'a';
      (as_q ? qi : ai) += 1;
    }
  }
  std::printf("  %-26s merged capture %s the conversation; answers before their request ended: %zu of %d\n",
              "tapline", merged == conversation ? "equals" : "differs from",
              exchanges_out_of_order(sides, exchanges, q_len, a_len), exchanges);
  RelayLog log = relay_log(dir.file("relay.log"));
  print_errors("socat -v requests", errors_at(log.records[0], rq_starts, rq_sent));
  print_errors("socat -v answers", errors_at(log.records[1], ra_starts, ra_sent));
  std::string relay_sides;
  for (char c : log.order) relay_sides += c == '>' ? 'q' : 'a';
  std::printf("  %-26s answers before their request ended: %zu of %d\n", "socat -v relay",
              exchanges_out_of_order(relay_sides, exchanges, q_len, a_len), exchanges);
  return app_ok && relay_app_ok && all && merged == conversation;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = take_smoke_flag(argc, argv);
  int bursts = argc > 1 ? std::atoi(argv[1]) : smoke ? 4 : 80;
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  int load = argc > 2 ? std::atoi(argv[2]) : smoke ? 0 : static_cast<int>(cpus > 0 ? cpus : 4);
  double seconds = argc > 3 ? std::atof(argv[3]) : smoke ? 0.5 : 4.0;
  if (bursts < 2 || load < 0 || seconds <= 0) {
    std::fprintf(stderr, "usage: bench_arrival_times [bursts per run] [busy processes] [seconds a case]\n");
    return 2;
  }
  std::printf("%d bursts of %zu bytes a run on %d ports at 115200 baud, %ld CPUs\n", bursts, BURST_BYTES, PORTS, cpus);
  bool ok = run_once(bursts, 0);
  if (load > 0) ok = run_once(bursts, load) && ok;
  ok = run_start_case(seconds) && ok;
  ok = run_tap_case(seconds) && ok;
  return ok ? 0 : 1;
}
