// The virtual tap's relay against socat relaying the same pair: a socat
// pseudo-terminal pair stands for the device, the bench plays the
// application on the published link and the device's far end.
//
// Prints, for socat (the floor) and then for tapline --tap (drawing into a
// real terminal read through libvterm): the latency of a byte written by the
// application to its arrival at the device's far end (median, 99th
// percentile, max) idle and with both directions streaming at the line
// rate, at 115200 and at 921600 baud; the monitor's CPU while streaming; and
// a soak at 921600 with both directions streaming, every byte checked in
// order, with the bytes lost either way and what the tap ports' status rows
// say.
//
//   bench_tap_relay [seconds per phase, default 5] [soak seconds, default 600]
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/smoke.h"
#include "tests/support/capture_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/socat_pair.h"
#include "tests/support/term_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace testing_support;

double now_s() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Raw at a rate (the application sets it on the link; the far end too).
int open_line(const std::string& path, unsigned rate) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fd;
  termios2 t{};
  ioctl(fd, TCGETS2, &t);
  t.c_iflag = t.c_oflag = t.c_lflag = 0;
  t.c_cflag &= ~(CBAUD | CBAUD << IBSHIFT | CSTOPB | CSIZE | PARENB);
  t.c_cflag |= BOTHER | BOTHER << IBSHIFT | CS8 | CREAD | CLOCAL;
  t.c_ispeed = t.c_ospeed = rate;
  t.c_cc[VMIN] = 1;
  ioctl(fd, TCSETS2, &t);
  return fd;
}

// CPU seconds (user and system) a process used so far.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Stream bytes never take the probe's value.
constexpr uint8_t PROBE = 0xFF;
uint8_t stream_byte(uint64_t i) { return static_cast<uint8_t>((i * 2654435761u >> 13) % 255); }

struct Direction {
  uint64_t sent = 0, received = 0, wrong = 0;
};

struct Result {
  std::vector<double> latency_ms;
  Direction to_far, to_app;
  double cpu = 0, seconds = 0;
};

// One run: probes from the application to the far end every 10 ms and, when
// streaming, both directions at the line rate (8N1), every byte checked.
// The two ends are driven on a thread of their own, so that the time the
// bench spends reading the monitor's terminal (when there is one, and it is
// read) is not counted in the latency; the terminal is read meanwhile here.
Result run(int app, int far, unsigned rate, bool streaming, double seconds, TermSession* monitor, bool read_terminal = true) {
  Result r;
  const double bytes_per_s = rate / 10.0;
  double start = now_s();
  double cpu_before = monitor ? cpu_seconds(monitor->pid()) : 0;
  std::atomic<bool> done{false};
  std::thread ends([&] {
    double next_probe = start, last_step = start;
    std::vector<double> probes;  // send times of probes still on their way
    double to_far_due = 0, to_app_due = 0;
    auto write_stream = [&](int fd, Direction& d, double& due, uint64_t step_bytes) {
      uint8_t buf[8192];
      size_t n = static_cast<size_t>(std::min<uint64_t>(step_bytes, sizeof buf));
      for (size_t k = 0; k < n; ++k) buf[k] = stream_byte(d.sent + k);
      ssize_t w = ::write(fd, buf, n);
      if (w > 0) d.sent += static_cast<uint64_t>(w);
      due -= w > 0 ? static_cast<double>(w) : 0;
    };
    auto read_side = [&](int fd, Direction& d, bool probes_here) {
      uint8_t buf[8192];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        double t = now_s();
        for (ssize_t k = 0; k < n; ++k) {
          if (probes_here && buf[k] == PROBE) {
            if (!probes.empty()) {
              r.latency_ms.push_back((t - probes.front()) * 1000.0);
              probes.erase(probes.begin());
            }
            continue;
          }
          if (buf[k] != stream_byte(d.received)) ++d.wrong;
          ++d.received;
        }
      }
    };
    for (;;) {
      double t = now_s();
      bool sending = t - start < seconds;
      if (!sending && probes.empty() && r.to_far.received >= r.to_far.sent && r.to_app.received >= r.to_app.sent) break;
      if (!sending && t - start > seconds + 5) break;  // what never came is lost
      if (sending && t >= next_probe) {
        if (::write(app, &PROBE, 1) == 1) probes.push_back(now_s());
        next_probe += 0.010;
      }
      if (sending && streaming && t - last_step >= 0.002) {
        to_far_due += (t - last_step) * bytes_per_s;
        to_app_due += (t - last_step) * bytes_per_s;
        last_step = t;
        write_stream(app, r.to_far, to_far_due, static_cast<uint64_t>(to_far_due));
        write_stream(far, r.to_app, to_app_due, static_cast<uint64_t>(to_app_due));
      } else if (!streaming) {
        last_step = t;
      }
      pollfd fds[2] = {{app, POLLIN, 0}, {far, POLLIN, 0}};
      ::poll(fds, 2, 1);
      read_side(far, r.to_far, true);
      read_side(app, r.to_app, false);
    }
    done = true;
  });
  while (!done) {
    if (monitor && read_terminal) monitor->pump(5);
    else usleep(5000);
  }
  ends.join();
  r.seconds = now_s() - start;
  if (monitor) r.cpu = (cpu_seconds(monitor->pid()) - cpu_before) / r.seconds;
  std::sort(r.latency_ms.begin(), r.latency_ms.end());
  return r;
}

double pick(const std::vector<double>& v, double q) {
  if (v.empty()) return -1;
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

void print(const char* who, unsigned rate, bool streaming, const Result& r, bool cpu) {
  std::printf("  %-8s %7u %-9s  latency median %.3f ms  p99 %.3f ms  max %.3f ms (%zu probes)", who, rate,
              streaming ? "streaming" : "idle", pick(r.latency_ms, 0.5), pick(r.latency_ms, 0.99),
              r.latency_ms.empty() ? -1.0 : r.latency_ms.back(), r.latency_ms.size());
  if (cpu) std::printf("  CPU %.2f%%", r.cpu * 100);
  if (streaming)
    std::printf("  lost %llu/%llu", static_cast<unsigned long long>(r.to_far.sent - r.to_far.received + r.to_far.wrong),
                static_cast<unsigned long long>(r.to_app.sent - r.to_app.received + r.to_app.wrong));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = take_smoke_flag(argc, argv);
  const double phase_s = argc > 1 ? std::atof(argv[1]) : smoke ? 0.5 : 5.0;
  const double soak_s = argc > 2 ? std::atof(argv[2]) : smoke ? 0 : 600.0;
  bool all_shown = true;
  if (phase_s <= 0 || soak_s < 0) {
    std::printf("usage: %s [seconds per phase] [soak seconds]\n", argv[0]);
    return 2;
  }
  ScratchDir dir;
  SocatPair pair(dir.path());
  const unsigned rates[] = {115200, 921600};

  std::printf("relay latency, application write -> device far end read (lost: to the device / to the application)\n");
  {
    // socat relaying the same pair: a pseudo-terminal for the application,
    // the device opened raw.
    std::string app_link = dir.file("SOCATAPP");
    pid_t socat = fork();
    if (socat == 0) {
      std::string a = "pty,raw,echo=0,link=" + app_link, b = "open:" + pair.dev() + ",raw,echo=0";
      execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 300 && !fs::exists(app_link); ++i) usleep(10000);
    int far = open_line(pair.far(), 921600);
    int app = open_line(app_link, 921600);
    if (far < 0 || app < 0) {
      std::printf("socat did not come up\n");
      return 1;
    }
    for (unsigned rate : rates)
      for (bool streaming : {false, true}) print("socat", rate, streaming, run(app, far, rate, streaming, phase_s, nullptr), false);
    close(app);
    close(far);
    kill(socat, SIGTERM);
    waitpid(socat, nullptr, 0);
  }

  fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
  write_capture_config(dir.path(), 2, 115200, "NN");
  TermOptions o;
  o.path = dir.file("tapline");
  o.cwd = dir.path();
  o.args = {"--tap", "dev=APP"};
  TermSession monitor(o);
  if (!monitor.wait_for_text("Alt-X Exit")) {
    std::printf("tapline did not start:\n%s", monitor.screen_text().c_str());
    return 1;
  }
  int far = open_line(pair.far(), 921600);
  // What the tap ports counted, against what went each way.
  auto counted = [&](const Result& r, long before[2]) {
    all_shown = monitor.wait_until([&](const TermSession& t) {
      return shown_count(t, 2, 0) - before[0] >= static_cast<long>(r.to_app.received) &&
             shown_count(t, 2, 1) - before[1] >= static_cast<long>(r.to_far.received + r.latency_ms.size());
    }, 5000) && all_shown;
    std::printf("           shown on COM1 %ld of %llu to the application, COM2 %ld of %llu to the device (probes included)\n",
                shown_count(monitor, 2, 0) - before[0], static_cast<unsigned long long>(r.to_app.received),
                shown_count(monitor, 2, 1) - before[1],
                static_cast<unsigned long long>(r.to_far.received + r.latency_ms.size()));
  };
  for (unsigned rate : rates) {
    int app = open_line(dir.file("APP"), rate);
    monitor.pump(100);
    for (bool streaming : {false, true}) {
      long before[2] = {shown_count(monitor, 2, 0), shown_count(monitor, 2, 1)};
      Result r = run(app, far, rate, streaming, phase_s, &monitor);
      print("tapline", rate, streaming, r, true);
      if (streaming) counted(r, before);
    }
    close(app);
    monitor.pump(300);
  }
  {
    // The application changes its rate: how long until the device has it.
    int app = open_line(dir.file("APP"), 9600);
    std::vector<double> ms;
    for (int k = 0; k < 40; ++k) {
      unsigned rate = k % 2 ? 57600 : 19200;
      termios2 t{};
      ioctl(app, TCGETS2, &t);
      t.c_ispeed = t.c_ospeed = rate;
      double t0 = now_s();
      ioctl(app, TCSETS2, &t);
      termios2 d{};
      while (now_s() - t0 < 1) {
        int dev = ::open(pair.dev().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ioctl(dev, TCGETS2, &d);
        ::close(dev);
        if (d.c_ospeed == rate) break;
        monitor.wait_until([](const TermSession&) { return true; }, 0);
        usleep(200);
      }
      ms.push_back((now_s() - t0) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  settings: the application's new rate on the device after median %.1f ms, max %.1f ms (%zu changes)\n",
                pick(ms, 0.5), ms.back(), ms.size());
    close(app);
  }
  {
    // The monitor's terminal is not read: the monitor stalls on its output,
    // the relay goes on.
    int app = open_line(dir.file("APP"), 921600);
    monitor.pump(100);
    Result r = run(app, far, 921600, true, phase_s, &monitor, false);
    print("stalled", 921600, true, r, true);
    close(app);
    // The copies it could not take meanwhile come paced as the line ran.
    long seen[2] = {-1, -1};
    while (seen[0] != shown_count(monitor, 2, 0) || seen[1] != shown_count(monitor, 2, 1)) {
      seen[0] = shown_count(monitor, 2, 0);
      seen[1] = shown_count(monitor, 2, 1);
      monitor.wait_until([](const TermSession&) { return false; }, 500);
    }
    std::printf("           afterwards COM1 and COM2 say: \"%s\", \"%s\"\n",
                monitor.row_cp437(default_status_row(2, 0)).substr(48).c_str(),
                monitor.row_cp437(default_status_row(2, 1)).substr(48).c_str());
  }

  if (soak_s > 0) {
    int app = open_line(dir.file("APP"), 921600);
    monitor.pump(100);
    long before[2] = {shown_count(monitor, 2, 0), shown_count(monitor, 2, 1)};
    Result r = run(app, far, 921600, true, soak_s, &monitor);
    std::printf("soak at 921600, both directions streaming for %.0f s:\n", soak_s);
    std::printf("  to the device:      sent %llu, received %llu, wrong %llu\n", static_cast<unsigned long long>(r.to_far.sent),
                static_cast<unsigned long long>(r.to_far.received), static_cast<unsigned long long>(r.to_far.wrong));
    std::printf("  to the application: sent %llu, received %llu, wrong %llu\n", static_cast<unsigned long long>(r.to_app.sent),
                static_cast<unsigned long long>(r.to_app.received), static_cast<unsigned long long>(r.to_app.wrong));
    std::printf("  latency median %.3f ms, p99 %.3f ms, max %.3f ms; tapline CPU %.2f%%\n", pick(r.latency_ms, 0.5),
                pick(r.latency_ms, 0.99), r.latency_ms.empty() ? -1.0 : r.latency_ms.back(), r.cpu * 100);
    counted(r, before);
    std::printf("  COM1 status row: %s\n  COM2 status row: %s\n", monitor.row_cp437(default_status_row(2, 0)).c_str(),
                monitor.row_cp437(default_status_row(2, 1)).c_str());
    close(app);
  }
  close(far);
  monitor.send(keys::alt('x'));
  monitor.wait_exit();
  return all_shown ? 0 : 1;
}
