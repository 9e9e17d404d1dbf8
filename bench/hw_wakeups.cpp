// CPU time and wake-ups of the serial hardware on the real clock: four UARTs
// at 115200 on pseudo-terminals, a peer process streaming into all four at
// line rate and reading the echo, then the same lines held but silent, then
// nobody holding them. The loop is a monitor's: serve the ports, idle in
// cpu_idle() after a pass that moved nothing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/smoke.h"
#include "pc/machine.h"
#include "lines/pty_backend.h"
#include "pc/uart_board.h"
#include "platform/interrupts.h"
#include "platform/io_ports.h"
#include "tests/support/uart_test_driver.h"

using namespace testing_support;

namespace {

const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
const int irqs[] = {4, 3, 5, 2};
// Phase lengths in seconds (a second each in the smoke mode).
int BUSY_S = 5, SILENT_S = 3, ALONE_S = 3;

// The peer: writes 115 bytes every 10 ms to each line (11500 bytes/s) for
// BUSY_S seconds, reads what comes back, then holds the lines silently.
void peer(const std::string& dir) {
  int fds[4];
  for (int i = 0; i < 4; ++i) fds[i] = open((dir + "/BENCH" + std::to_string(i + 1)).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  std::string chunk(115, 'p');
  char buf[4096];
  for (int tick = 0; tick < (BUSY_S + SILENT_S) * 100; ++tick) {
    for (int i = 0; i < 4; ++i) {
      if (tick < BUSY_S * 100 && write(fds[i], chunk.data(), chunk.size()) < 0) {}
      while (read(fds[i], buf, sizeof buf) > 0) {}
    }
    usleep(10000);
  }
  _exit(0);
}

struct Sample {
  double cpu_s, sys_s;
  long waits;
  double wall_s;
};

Sample sample() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  double sys = static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) / 1e6;
  return {cpu, sys, ru.ru_nvcsw, static_cast<double>(hosted::now_us()) / 1e6};
}

// The monitor-like loop for a while; returns the bytes moved.
uint64_t serve_for(double seconds) {
  uint64_t moved = 0;
  uint64_t end = hosted::now_us() + static_cast<uint64_t>(seconds * 1e6);
  while (hosted::now_us() < end) {
    bool any = false;
    for (int i = 0; i < 4; ++i) {
      std::string got = test_port_drain(i);
      if (got.empty()) continue;
      any = true;
      moved += got.size();
      test_port_send(i, got);
    }
    if (!any) cpu_idle();
  }
  return moved;
}

void print(const char* phase, const Sample& a, const Sample& b, uint64_t bytes) {
  double wall = b.wall_s - a.wall_s;
  std::printf("%-30s CPU %5.2f%% of one core (%5.2f%% in the kernel), %7.1f wake-ups/s, %8.0f bytes/s received and echoed\n",
              phase, 100.0 * (b.cpu_s - a.cpu_s) / wall, 100.0 * (b.sys_s - a.sys_s) / wall,
              static_cast<double>(b.waits - a.waits) / wall,
              static_cast<double>(bytes) / wall);
}

}  // namespace

int main(int argc, char** argv) {
  if (take_smoke_flag(argc, argv)) BUSY_S = SILENT_S = ALONE_S = 1;
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/hwbench.XXXXXX";
  std::string dir = mkdtemp(tmpl.data());
  if (chdir(dir.c_str()) != 0) return 1;
  hosted::machine_reset(false);
  for (int i = 0; i < 4; ++i) hosted::install_uart(bases[i], irqs[i], hosted::make_pty_backend("BENCH" + std::to_string(i + 1)));
  for (int i = 0; i < 4; ++i) test_port_start(i, bases[i], irqs[i], 1);

  pid_t child = fork();
  if (child == 0) peer(dir);
  // Wait until the peer holds all four lines (CTS on).
  for (int tries = 0; tries < 300; ++tries) {
    bool all = true;
    for (uint16_t b : bases) all = all && (inp(b + 6) & 0x10);
    if (all) break;
    hosted::poll_round(10);
  }
  std::printf("4 UARTs at 115200 8N1 on pseudo-terminals, peer process streaming 11500 bytes/s into each\n");
  Sample s0 = sample();
  uint64_t busy = serve_for(BUSY_S);
  Sample s1 = sample();
  serve_for(0.5);  // the echo of the last bytes
  Sample s2 = sample();
  serve_for(SILENT_S - 1);
  Sample s3 = sample();
  waitpid(child, nullptr, 0);
  serve_for(0.5);
  Sample s4 = sample();
  serve_for(ALONE_S);
  Sample s5 = sample();
  print("busy, 4 x 115200 both ways:", s0, s1, busy);
  print("lines held, silent:", s2, s3, 0);
  print("nobody holding the lines:", s4, s5, 0);
  hosted::remove_all_uarts();
  if (chdir("/") != 0) return 1;
  std::filesystem::remove_all(dir);
  return busy > 0 ? 0 : 1;
}
