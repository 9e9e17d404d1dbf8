// The peer every cost bench feeds a line with: a process of its own that
// writes at the line's rate on an absolute clock, in writes of a fixed
// period, mostly text with a control byte now and then; and the readers
// measured beside the monitor, started with their output in a file.
#pragma once
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Mostly text, with a control byte now and then so that the monitor draws
// mnemonics too.
inline char peer_byte(uint64_t i) {
  if (i % 16 == 15) return static_cast<char>(i % 32);
  return static_cast<char>(0x20 + i % 95);
}

// A peer process writing seconds x rate bytes into the file at path, a write
// every interval_us on an absolute clock.
inline pid_t start_feeder(const std::string& path, int chars_per_s, int interval_us, double seconds) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0) _exit(2);
  const uint64_t total = static_cast<uint64_t>(seconds * chars_per_s);
  uint64_t sent = 0;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  char buf[65536];
  while (sent < total) {
    next.tv_nsec += interval_us * 1000L;
    while (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t due = std::min<uint64_t>(total, static_cast<uint64_t>(elapsed * chars_per_s));
    size_t n = static_cast<size_t>(std::min<uint64_t>(due - sent, sizeof buf));
    for (size_t k = 0; k < n; ++k) buf[k] = peer_byte(sent + k);
    ssize_t w = n ? ::write(fd, buf, n) : 0;
    if (w < 0) _exit(3);
    sent += static_cast<uint64_t>(w);
  }
  _exit(0);
}


// Starts argv (a program on the PATH) with its standard output in out_path
// and nothing on its standard input and error.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& out_path = "/dev/null") {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int null = ::open("/dev/null", O_RDWR);
  if (out < 0 || null < 0) _exit(126);
  dup2(null, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}
