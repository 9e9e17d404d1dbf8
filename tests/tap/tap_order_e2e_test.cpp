// Order as it happened, on real lines with the programs at both ends as
// processes of their own: an application that asks a device through the
// tap, the device answering at once, and two programs that open two pty:
// links 50 ms apart and write at once. The merged capture and the events
// socket keep every request before its answer and never mix two messages.
// And a tap whose application stops reading (SIGSTOP) still reads the
// device at once, tells of the loss once, and reports a line that goes
// away within a second, without spinning.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/capture_run.h"
#include "tests/support/capture_sets_on_disk.h"
#include "tests/support/headless_run.h"
#include "tests/support/line_peer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/socat_pair.h"
#include "tests/support/socket_client.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

int open_raw(const std::string& path, speed_t speed = B115200) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    cfsetspeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

// Processor time (user and system) the process has used, in seconds.
double cpu_seconds(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return -1;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  if (!p) return -1;
  unsigned long utime = 0, stime = 0;
  // Fields after the name: state, then 10 more before utime and stime.
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return -1;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs body in a child process; its exit status is body's result.
pid_t spawn(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

int wait_child(pid_t pid, double seconds) {
  double end = monotonic_seconds() + seconds;
  int status = 0;
  while (monotonic_seconds() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    usleep(5000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

std::string request_of(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "ping%02d\r", i);
  return text;
}
std::string answer_of(const std::string& request) { return "ACK<" + request.substr(0, request.size() - 1) + ">\r\n"; }

// The events socket's byte runs in the order it told them: port number
// (0 for COM1) and bytes, with their times.
struct EventRun {
  int port;
  double time;
  std::string bytes;
};

std::vector<EventRun> byte_runs(const std::string& text) {
  std::vector<EventRun> runs;
  size_t at = 0;
  while ((at = text.find("{\"port\":\"COM", at)) != std::string::npos) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    std::string line = text.substr(at, end - at);
    at = end;
    size_t b = line.find("\"bytes\":\"");
    if (b == std::string::npos) continue;
    EventRun r;
    r.port = line[12] - '1';
    r.time = std::stod(line.substr(line.find("\"time\":") + 7));
    for (size_t i = b + 9; i + 1 < line.size() && line[i] != '"'; i += 2)
      r.bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    runs.push_back(r);
  }
  return runs;
}

TEST(TapOrder, EveryAnswerComesAfterItsRequestInTheMergedCaptureAndTheEvents) {
  ScratchDir dir;
  fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
  write_capture_config(dir.path(), 2, 115200, "NN");
  SocatPair pair(dir.path());
  constexpr int EXCHANGES = 20;
  // The device answers each request as soon as its end has come.
  pid_t device = spawn([&] {
    int fd = open_raw(pair.far());
    if (fd < 0) return 2;
    std::string seen;
    char buf[256];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return 0;
      for (ssize_t i = 0; i < n; ++i) {
        seen += buf[i];
        if (buf[i] != '\r') continue;
        std::string a = answer_of(seen);
        if (write(fd, a.data(), a.size()) != static_cast<ssize_t>(a.size())) return 3;
        seen.clear();
      }
    }
  });
  HeadlessRun run(dir.file("tapline"), dir.path(), {"--headless", "--log-dir", "logs", "--socket", "socks", "--tap", "dev=APP"});
  ASSERT_TRUE(wait_for(10, [&] { return fs::exists(dir.file("APP")) && fs::exists(dir.file("socks/events")); })) << run.errors();
  int events = connect_to(dir.file("socks/events"));
  ASSERT_GE(events, 0);
  // The application asks, waits for each answer, and asks again 20 ms later.
  pid_t app = spawn([&] {
    int fd = open_raw(dir.file("APP"));
    if (fd < 0) return 2;
    usleep(100'000);  // the monitor hears the link held first
    for (int i = 0; i < EXCHANGES; ++i) {
      std::string q = request_of(i), want = answer_of(q), got;
      if (write(fd, q.data(), q.size()) != static_cast<ssize_t>(q.size())) return 3;
      char buf[256];
      double end = monotonic_seconds() + 5;
      while (got.size() < want.size() && monotonic_seconds() < end) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
      }
      if (got != want) return 4;
      usleep(20'000);
    }
    usleep(300'000);  // the monitor takes the last answer
    return 0;
  });
  std::vector<uint8_t> told;
  double end = monotonic_seconds() + 30;
  int app_status = -1;
  while (monotonic_seconds() < end) {
    read_available(events, told);
    int status = 0;
    if (waitpid(app, &status, WNOHANG) == app) {
      app_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      break;
    }
    usleep(5000);
  }
  EXPECT_EQ(app_status, 0) << "the application got every answer";
  usleep(200'000);
  read_available(events, told);
  run.signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(run.wait_exit(10, status)) << run.errors();
  kill(device, SIGTERM);
  wait_child(device, 5);

  std::string conversation, port_of;  // each byte, and the port it comes on ('0' the line, '1' the application)
  for (int i = 0; i < EXCHANGES; ++i) {
    std::string q = request_of(i), a = answer_of(q);
    conversation += q + a;
    port_of += std::string(q.size(), '1') + std::string(a.size(), '0');
  }
  std::vector<CaptureSetFiles> sets = read_capture_sets(dir.file("logs"));
  ASSERT_EQ(sets.size(), 1u);
  std::string merged(sets[0].merged.begin(), sets[0].merged.end());
  EXPECT_EQ(merged, conversation) << "each answer after its whole request, nothing mixed";
  // The events: the same conversation, run by run, each from the port it
  // came on, at times that never go back.
  std::vector<EventRun> runs = byte_runs(std::string(told.begin(), told.end()));
  std::string said;
  double last = 0;
  for (const EventRun& r : runs) {
    if (said.size() + r.bytes.size() <= port_of.size()) {
      EXPECT_EQ(port_of.substr(said.size(), r.bytes.size()), std::string(r.bytes.size(), static_cast<char>('0' + r.port)))
          << "a run of COM" << r.port + 1 << " holds the other side's bytes: " << r.bytes;
    }
    said += r.bytes;
    EXPECT_GE(r.time, last) << std::fixed << "an event stamped before the one told ahead of it: " << r.time << " after " << last << " (" << r.bytes << ")";
    last = r.time;
  }
  EXPECT_EQ(said, conversation);
}

TEST(TapOrder, TwoLinksOpenedAndWritten50msApartAreNotMixed) {
  ScratchDir dir;
  fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
  write_capture_config(dir.path(), 2, 115200, "NN");
  HeadlessRun run(dir.file("tapline"), dir.path(), {"--headless", "--log-dir", "logs"});
  ASSERT_TRUE(wait_for(10, [&] { return fs::exists(dir.file("COM1")) && fs::exists(dir.file("COM2")); })) << run.errors();
  const std::string first(100, 'A'), second(100, 'B');
  // One program opens COM1 and writes at once; another opens COM2 50 ms
  // later and writes at once.
  auto writer = [&](const std::string& link, const std::string& text, useconds_t after) {
    return spawn([=] {
      usleep(after);
      int fd = open_raw(link);
      if (fd < 0) return 2;
      if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 3;
      usleep(500'000);  // held while the monitor reads
      return 0;
    });
  };
  for (int round = 0; round < 3; ++round) {
    pid_t a = writer(dir.file("COM1"), first, 0), b = writer(dir.file("COM2"), second, 50'000);
    EXPECT_EQ(wait_child(a, 10), 0);
    EXPECT_EQ(wait_child(b, 10), 0);
  }
  usleep(200'000);
  run.signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(run.wait_exit(10, status)) << run.errors();
  std::vector<CaptureSetFiles> sets = read_capture_sets(dir.file("logs"));
  ASSERT_EQ(sets.size(), 1u);
  std::string merged(sets[0].merged.begin(), sets[0].merged.end());
  EXPECT_EQ(merged, first + second + first + second + first + second);
}

TEST(TapOrder, AnApplicationThatStopsReadingHoldsNothingBack) {
  ScratchDir dir;
  fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
  write_capture_config(dir.path(), 2, 115200, "NN");
  auto pair = std::make_unique<SocatPair>(dir.path());
  HeadlessRun run(dir.file("tapline"), dir.path(), {"--headless", "--log-dir", "logs", "--socket", "socks", "--tap", "dev=APP"});
  ASSERT_TRUE(wait_for(10, [&] { return fs::exists(dir.file("APP")) && fs::exists(dir.file("socks/events")); })) << run.errors();
  int events = connect_to(dir.file("socks/events"));
  ASSERT_GE(events, 0);
  // The application opens the link at 921600 and stops.
  pid_t app = spawn([&] {
    int fd = open_raw(dir.file("APP"), B921600);
    if (fd < 0) return 2;
    raise(SIGSTOP);
    return 0;
  });
  // Whatever happens below, the stopped application goes at the end.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{app};
  ASSERT_TRUE(wait_for(10, [&] {
    std::string st;
    FILE* f = std::fopen(("/proc/" + std::to_string(app) + "/stat").c_str(), "r");
    if (!f) return false;
    char buf[256] = "";
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');
    return p && p[2] == 'T';
  }));
  // The line runs at the application's rate once the relay has read it.
  ASSERT_TRUE(wait_for(10, [&] {
    std::string out;
    FILE* p = popen(("stty -F " + pair->dev() + " speed").c_str(), "r");
    char buf[64];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out.find("921600") != std::string::npos;
  })) << run.errors();
  // The device sends 400 KB as fast as its line takes them: far more than
  // the application's second of line time (131 KB at 921600).
  int device = open_raw(pair->far(), B921600);
  ASSERT_GE(device, 0);
  fcntl(device, F_SETFL, O_NONBLOCK);
  std::string sent;
  for (size_t i = 0; i < 400 * 1024; ++i) sent.push_back(static_cast<char>('a' + i * 7 % 26));
  size_t written = 0;
  double began = monotonic_seconds();
  std::vector<uint8_t> told;
  while (written < sent.size() && monotonic_seconds() < began + 20) {
    ssize_t n = write(device, sent.data() + written, std::min<size_t>(4096, sent.size() - written));
    if (n > 0) written += static_cast<size_t>(n);
    else usleep(1000);
    read_available(events, told);
  }
  double took = monotonic_seconds() - began;
  EXPECT_EQ(written, sent.size());
  EXPECT_LT(took, 10.0) << "the device was held back";
  // The line's port hears everything, the application's absence aside.
  std::string capture;
  auto com1 = [&] {
    for (const auto& e : fs::directory_iterator(dir.file("logs"))) {
      std::string name = e.path().filename().string();
      if (name.rfind("COM1-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".TXT") return e.path().string();
    }
    return std::string();
  };
  ASSERT_TRUE(wait_for(20, [&] {
    read_available(events, told);
    std::string path = com1();
    return !path.empty() && fs::file_size(path) >= sent.size();
  })) << run.errors();
  std::string said(told.begin(), told.end());
  EXPECT_EQ(count_of(said, "\"state\":\"app not reading\""), 1u) << said.substr(0, 2000);
  EXPECT_EQ(count_of(run.errors(), "app not reading: "), 1u) << run.errors();
  // The device goes away while the application is still stopped: told
  // within a second, and nothing spins meanwhile.
  double cpu_before = cpu_seconds(run.pid());
  double gone = monotonic_seconds();
  close(device);
  pair.reset();
  ASSERT_TRUE(wait_for(5, [&] { return run.errors().find("COM1 tap:./dev=APP: down") != std::string::npos; })) << run.errors();
  EXPECT_LT(monotonic_seconds() - gone, 1.0 + 0.5) << "the unplug told late";
  usleep(1'000'000);
  double cpu = cpu_seconds(run.pid()) - cpu_before;
  EXPECT_LT(cpu, 0.5) << "the monitor used " << cpu << " s of processor in about 1.5 s";
  run.signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(run.wait_exit(10, status)) << run.errors();
  std::vector<uint8_t> own = read_bytes(com1());
  EXPECT_TRUE(std::string(own.begin(), own.end()) == sent) << "the line's capture holds what the device sent";
}

}  // namespace
