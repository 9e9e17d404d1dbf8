// Scratch directories, waiting and polled UART use for the backend tests.
#include "tests/hardware/line_test_support.h"

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "pc/machine.h"
#include "platform/io_ports.h"

namespace line_tests {

ScratchDir::ScratchDir() {
  char buf[PATH_MAX];
  old_ = getcwd(buf, sizeof buf) ? buf : "/";
  if (chdir(dir_.path().c_str()) != 0) throw std::runtime_error("cannot enter " + dir_.path());
}

ScratchDir::~ScratchDir() {
  if (chdir(old_.c_str()) != 0) std::perror("chdir back");
}

// cond is tested before the deadline, so one that already holds succeeds even with ms at 0.
bool wait_until(const std::function<bool()>& cond, int ms) {
  uint64_t end = hosted::now_us() + static_cast<uint64_t>(ms) * 1000;
  while (!cond()) {
    if (hosted::now_us() > end) return false;
    if (hosted::clock_is_virtual()) hosted::advance_clock(1000);
    else hosted::poll_round(5);
  }
  return true;
}

void uart_setup(uint16_t base, uint16_t divisor, uint8_t lcr) {
  // Bit 7 of line control turns base and base + 1 into the divisor latch; lcr must have it clear,
  // or the later write to base + 1 would not reach interrupt enable. Divisor 0x0180 goes out as
  // 0x80, then 0x01.
  outp(base + 3, 0x80);
  outp(base, static_cast<uint8_t>(divisor));
  outp(base + 1, static_cast<uint8_t>(divisor >> 8));
  outp(base + 3, lcr);
  outp(base + 1, 0);
  outp(base + 4, 0x03);
}

bool uart_send(uint16_t base, const std::string& bytes) {
  for (char c : bytes) {
    if (!wait_until([&] { return (inp(base + 5) & 0x20) != 0; })) return false;
    outp(base, static_cast<uint8_t>(c));
  }
  return true;
}

// Each check drains whatever is ready, so the result can exceed want; after a timeout it is
// shorter.
std::string uart_receive(uint16_t base, size_t want, int ms) {
  std::string got;
  wait_until(
      [&] {
        while (inp(base + 5) & 0x01) got.push_back(static_cast<char>(inp(base)));
        return got.size() >= want;
      },
      ms);
  return got;
}

std::string fd_receive(int fd, size_t want, int ms) {
  std::string got;
  wait_until(
      [&] {
        pollfd p{fd, POLLIN, 0};
        // A zero timeout keeps a blocking descriptor from stalling the rounds wait_until runs
        // between checks.
        if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
          char buf[256];
          ssize_t n = read(fd, buf, sizeof buf);
          if (n > 0) got.append(buf, static_cast<size_t>(n));
        }
        return got.size() >= want;
      },
      ms);
  return got;
}

std::string run_command(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace line_tests
