// Helpers of the remote-port tests (see remote_support.h).
#include "remote_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "pc/machine.h"
#include "pc/uart.h"
#include "platform/io_ports.h"
#include "tests/support/own_files.h"

namespace remote_test {

// dir is declared before on_terminal, so the directory already exists when the copy is made into
// it; swapping the two members would break this.
MonitorDir::MonitorDir(const std::string& wiring) : on_terminal(testing_support::copy_on_terminal(dir.path())) {
  std::ofstream(dir.file("tapline.ports")) << wiring;
}

testing_support::TermOptions MonitorDir::options() const {
  return on_terminal;
}

using Clock = std::chrono::steady_clock;

bool PtyDevice::plug() {
  using namespace std::chrono_literals;
  // socat makes its two links some time after it starts, so both are awaited before anything opens
  // them.
  if (!socat.start({"socat", "pty,raw,echo=0,link=" + device(), "pty,raw,echo=0,link=" + dir.file("far")},
                   dir.file("socat.log")) ||
      !wait_for_path(device(), 5s) || !wait_for_path(dir.file("far"), 5s))
    return false;
  // O_NONBLOCK lets read_fd and write_fd run their idle step instead of blocking; O_NOCTTY keeps
  // the pty from becoming the test's controlling terminal.
  far = open(dir.file("far").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  return far >= 0;
}

void PtyDevice::unplug() {
  // SIGTERM rather than the default 9, so that socat can still remove its links as it exits.
  socat.kill(SIGTERM);
  close(far);
  // Marks the descriptor as closed, so that the destructor does not close a number that may since
  // belong to something else.
  far = -1;
}

PtyDevice::~PtyDevice() {
  if (far >= 0) close(far);
}

void backend_round(hosted::LineBackend& backend, int cap_ms) {
  std::vector<pollfd> fds;
  backend.add_fds(fds);
  uint64_t now = hosted::now_us();
  uint64_t due = backend.next_due_us();
  int timeout = cap_ms;
  // Rounded up to whole milliseconds: 1500 us to go gives (1500 + 999) / 1000 = 2, where 1 would
  // wake before the due time. A due time already past is handled first, because the unsigned
  // subtraction would wrap.
  if (due != hosted::NEVER) timeout = due <= now ? 0 : int(std::min<uint64_t>((due - now + 999) / 1000, cap_ms));
  // After a timeout or an error no descriptor counts as ready, but service still runs, so that
  // work that is merely due gets done.
  if (poll(fds.data(), fds.size(), timeout) <= 0)
    for (pollfd& f : fds) f.revents = 0;
  backend.service(fds.data(), fds.size(), hosted::now_us());
}

Idle idle_backend(hosted::LineBackend& backend) {
  // The backend is captured by reference and must outlive the returned function.
  return [&backend] { backend_round(backend, 2); };
}

Idle idle_machine() {
  return [] { hosted::poll_round(2); };
}

bool run_backend(hosted::LineBackend& backend, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  // The condition is tested before the clock, so one that already holds succeeds even with no time
  // left. It is called once per round and may have effects of its own, such as accepting a
  // connection.
  while (!done()) {
    if (Clock::now() >= end) return false;
    backend_round(backend, 5);
  }
  return true;
}

bool Child::start(const std::vector<std::string>& argv, const std::string& log) {
  // One object holds at most one process: an earlier child is ended and reaped first.
  kill();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process. The parent's
    // start has returned true regardless, so a program that cannot be run shows only in what the
    // caller waits for next.
    _exit(127);
  }
  pid_ = pid;
  return true;
}

void Child::kill(int sig) {
  // Zero or a negative pid would make ::kill signal a whole group of processes.
  if (pid_ <= 0) return;
  ::kill(pid_, sig);
  // Blocks until the child is gone, so the signal passed must be one that ends it.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool wait_for_path(const std::string& path, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  struct stat st;
  // stat follows links, so a link whose target is missing does not count as there.
  while (stat(path.c_str(), &st) != 0) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int free_tcp_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, (sockaddr*)&a, sizeof a) == 0 && getsockname(s, (sockaddr*)&a, &len) == 0) port = ntohs(a.sin_port);
  close(s);
  return port;
}

std::string hex(const std::string& bytes) {
  std::string h;
  char b[4];
  // Taken as unsigned char, since a negative char would be widened and print as ffffffff instead
  // of ff.
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    h += b;
  }
  return h;
}

int listen_on_loopback(int& port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || bind(s, (sockaddr*)&a, sizeof a) != 0 || listen(s, 4) != 0 || getsockname(s, (sockaddr*)&a, &len) != 0) {
    if (s >= 0) close(s);
    return -1;
  }
  port = ntohs(a.sin_port);
  return s;
}

bool wait_for_listener(int port, std::chrono::milliseconds limit) {
  char key[16];
  // The kernel's table shows ports as four upper-case hex digits: 7000 becomes ":1B58 ". The space
  // anchors the match to the end of the address field.
  std::snprintf(key, sizeof key, ":%04X ", port);
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    while (std::getline(tcp, line)) {
      std::istringstream in(line);
      std::string slot, local, remote, state;
      in >> slot >> local >> remote >> state;
      // State 0A is LISTEN. Reading the table avoids a trial connection, which the server would
      // take for a client.
      if (state == "0A" && (local + " ").find(key) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string stty_of(const std::string& path) {
  std::string cmd = "stty -a -F '" + path + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  std::array<char, 512> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  pclose(p);
  return out;
}

unsigned stty_speed(const std::string& stty) {
  size_t at = stty.find("speed ");
  return at == std::string::npos ? 0 : unsigned(std::atol(stty.c_str() + at + 6));
}

bool stty_flag(const std::string& stty, const std::string& flag) {
  std::istringstream in(stty);
  std::string word;
  // Whole words are compared, so "-cstopb" does not pass for "cstopb".
  while (in >> word)
    if (word == flag) return true;
  return false;
}

std::string read_fd(int fd, size_t want, std::chrono::milliseconds limit, const Idle& idle) {
  std::string got;
  auto end = Clock::now() + limit;
  while (got.size() < want && Clock::now() < end) {
    char buf[4096];
    // One read may bring more than is still wanted, and the surplus is returned too, which lets a
    // caller notice a stream that is too long. End of file and errors count as nothing yet, so
    // they last until the deadline.
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, size_t(n));
      continue;
    }
    idle();
  }
  return got;
}

bool write_fd(int fd, const std::string& bytes, const Idle& idle) {
  size_t done = 0;
  auto end = Clock::now() + std::chrono::seconds(10);
  while (done < bytes.size() && Clock::now() < end) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    } else {
      // The descriptor is full for now; the idle step gives the reading side a chance to drain it.
      idle();
    }
  }
  return done == bytes.size();
}

void uart_program(uint16_t base, uint16_t divisor, uint8_t format, uint8_t mcr) {
  // Bit 7 of the line control register turns base + 0 and base + 1 into the divisor latch: a
  // divisor of 384 goes out as 0x80, then 0x01. Writing a format with that bit clear turns them
  // back into data and interrupt enable.
  outp(base + 3, 0x80);
  outp(base + 0, uint8_t(divisor));
  outp(base + 1, uint8_t(divisor >> 8));
  outp(base + 3, format);
  outp(base + 4, mcr);
}

bool uart_send(uint16_t base, const std::string& bytes) {
  for (char c : bytes) {
    // The two seconds are allowed afresh for each byte, not for the whole string.
    auto end = Clock::now() + std::chrono::seconds(2);
    while (!(inp(base + 5) & hosted::LSR_THRE)) {
      if (Clock::now() > end) return false;
      hosted::poll_round(1);
    }
    outp(base, uint8_t(c));
  }
  return true;
}

std::string uart_receive(uint16_t base, size_t n, std::chrono::milliseconds limit) {
  std::string got;
  auto end = Clock::now() + limit;
  while (got.size() < n && Clock::now() < end) {
    // Reading the data register takes the byte, so it is read only when the status shows one;
    // otherwise a poll round lets the line move on.
    if (inp(base + 5) & hosted::LSR_DR) got += char(inp(base));
    else hosted::poll_round(1);
  }
  return got;
}

void run_machine(std::chrono::milliseconds t) {
  auto end = Clock::now() + t;
  while (Clock::now() < end) hosted::poll_round(5);
}

ServedPty::~ServedPty() {
  server_.kill();
  socat_.kill();
  if (far_ >= 0) close(far_);
}

bool ServedPty::start() {
  using namespace std::chrono_literals;
  if (!socat_.start({"socat", "pty,raw,echo=0,link=" + served(), "pty,raw,echo=0,link=" + dir_.file("far")},
                    dir_.file("socat.log")))
    return false;
  if (!wait_for_path(served(), 5s) || !wait_for_path(dir_.file("far"), 5s)) return false;
  far_ = open(dir_.file("far").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  port_ = free_tcp_port();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the server reads it.
  std::ofstream(dir_.file("s2n.yaml")) << "%YAML 1.1\n---\n"
                                          "connection: &testport\n"
                                          "    accepter: telnet(rfc2217),tcp,127.0.0.1," << port_ << "\n"
                                          "    enable: on\n"
                                          "    options:\n"
                                          "      kickolduser: true\n"
                                          "    connector: serialdev," << served() << ",9600n81,local\n";
  return far_ >= 0 && start_server();
}

bool ServedPty::start_server() {
  using namespace std::chrono_literals;
  return server_.start({"ser2net", "-n", "-d", "-u", "-c", dir_.file("s2n.yaml")}, dir_.file("ser2net.log")) &&
         wait_for_listener(port_, 5s);
}

bool ServedPty::restart_server() {
  // The port number and configuration file are kept, so target() stays valid across the restart.
  server_.kill();
  std::system(("stty -F '" + served() + "' 9600 -cstopb").c_str());
  return start_server();
}

bool ServedPty::served_side_shows(unsigned rate, bool two_stop, const std::function<void()>& run_line) {
  // The settings are checked before each run of the line; 50 runs of about 100 ms allow some 5
  // seconds.
  for (int i = 0; i < 50; ++i) {
    std::string s = stty_of(served());
    if (stty_speed(s) == rate && stty_flag(s, "cstopb") == two_stop) return true;
    run_line();
  }
  return false;
}

}  // namespace remote_test
