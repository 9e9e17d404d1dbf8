// Helpers of the remote-port tests: a sink that records what a backend
// delivers, a loop that runs a backend on the real clock, child processes
// (socat, ser2net) started and killed by the test, pty settings read from
// the far side with stty, and a serial server on one side of a pty pair.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lines/line_backend.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/term_session.h"

namespace remote_test {

// A copy of the monitor alone in a directory with its wiring file.
struct MonitorDir {
  testing_support::ScratchDir dir;
  testing_support::TermOptions on_terminal;
  explicit MonitorDir(const std::string& wiring);
  testing_support::TermOptions options() const;
};

struct RecordingSink : hosted::LineSink {
  std::string received;
  std::vector<uint8_t> conditions;
  int modem_changes = 0;
  size_t capacity = SIZE_MAX;  // how much the wire would hold in all
  size_t line_room() const override { return capacity > received.size() ? capacity - received.size() : 0; }
  void line_received(const uint8_t* bytes, size_t n) override { received.append((const char*)bytes, n); }
  // Each received byte's stamp (hosted::NEVER: it arrived with no stamp).
  std::vector<uint64_t> stamps_ns;
  void line_received_at(const uint8_t* bytes, size_t n, uint64_t arrived_ns) override {
    stamps_ns.insert(stamps_ns.end(), n, arrived_ns);
    line_received(bytes, n);
  }
  void line_condition(uint8_t bits) override { conditions.push_back(bits); }
  void line_modem_changed() override { ++modem_changes; }
};

// Polls and services the backend until `done` holds or the time is up;
// returns whether it held.
bool run_backend(hosted::LineBackend& backend, const std::function<bool()>& done,
                 std::chrono::milliseconds limit);

// A child process from an argument list (no shell), its output to `log`.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { kill(); }
  bool start(const std::vector<std::string>& argv, const std::string& log);
  void kill(int sig = 9);
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Waits until `path` exists (a link socat makes) or the time is up.
bool wait_for_path(const std::string& path, std::chrono::milliseconds limit);
// A TCP port on 127.0.0.1 that nothing listens on just now.
int free_tcp_port();
// Waits until something listens on 127.0.0.1:port.
bool wait_for_listener(int port, std::chrono::milliseconds limit);
// What `stty -a -F path` prints, for the settings a peer programmed.
std::string stty_of(const std::string& path);
// The words of stty's output ("speed 57600 baud;" gives "57600"), and
// whether a flag is on ("cstopb", not "-cstopb").
unsigned stty_speed(const std::string& stty);
bool stty_flag(const std::string& stty, const std::string& flag);

// One round of a backend: waits for its descriptors up to its due time
// (at most cap_ms), then services it.
void backend_round(hosted::LineBackend& backend, int cap_ms);

// What runs while the helpers below wait: a backend's round, the machine's
// poll round, or nothing.
using Idle = std::function<void()>;
Idle idle_backend(hosted::LineBackend& backend);
Idle idle_machine();

// Reads what is there on a non-blocking descriptor until `want` bytes came
// or the time is up.
std::string read_fd(int fd, size_t want, std::chrono::milliseconds limit, const Idle& idle);
// Writes everything to a non-blocking descriptor.
bool write_fd(int fd, const std::string& bytes, const Idle& idle);

// A UART driven by polling its registers on the real clock, as a driver
// with interrupts off would: program the divisor, format and modem control;
// send when the holding register is empty; take what is received.
void uart_program(uint16_t base, uint16_t divisor, uint8_t format, uint8_t mcr);
bool uart_send(uint16_t base, const std::string& bytes);
std::string uart_receive(uint16_t base, size_t n, std::chrono::milliseconds limit);
// The machine's poll rounds for a while.
void run_machine(std::chrono::milliseconds t);

// Bytes as lower-case hexadecimal, for comparing protocol streams.
std::string hex(const std::string& bytes);

// A listening socket on 127.0.0.1 (non-blocking), for a server the test
// plays; -1 when it cannot be made. `port` is set to where it listens.
int listen_on_loopback(int& port);

// socat's pty pair as a pluggable device: "device" wired to the monitor,
// "far" the other end, open here.
struct PtyDevice {
  const testing_support::ScratchDir& dir;
  Child socat;
  int far = -1;
  std::string device() const { return dir.file("device"); }
  bool plug();
  void unplug();
  ~PtyDevice();
};

// socat's pty pair in `dir`, one side ("served") served by ser2net on
// 127.0.0.1 as an RFC 2217 port, the other ("far") open here as the far end
// of the line.
class ServedPty {
 public:
  explicit ServedPty(const testing_support::ScratchDir& dir) : dir_(dir) {}
  ~ServedPty();
  // False when socat or the server did not come up.
  bool start();
  void kill_server() { server_.kill(); }
  // The server killed and started again, the port meanwhile set back to
  // what the server's defaults make of it.
  bool restart_server();
  // Runs `run_line` (about 100 ms a call) until the served side shows the
  // rate and stop bits.
  bool served_side_shows(unsigned rate, bool two_stop, const std::function<void()>& run_line);

  int port() const { return port_; }
  int far() const { return far_; }
  std::string served() const { return dir_.file("served"); }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  bool start_server();
  const testing_support::ScratchDir& dir_;
  Child socat_, server_;
  int port_ = 0;
  int far_ = -1;
};

}  // namespace remote_test
