// A scratch directory holding a copy of the monitor with a configuration file
// beside it, for runs of the real program: the built-in wiring publishes the
// COM1 to COM4 pseudo-terminal links in the directory it runs in.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "monitor/config_file.h"
#include "monitor/port_rec.h"
#include "tests/support/scratch_dir.h"

namespace driver_testing {

class MonitorCopy {
 public:
  MonitorCopy() : dir(scratch.path()), exe(dir + "/tapline") { std::filesystem::copy_file(TAPLINE_EXE, exe); }
  MonitorCopy(const MonitorCopy&) = delete;
  MonitorCopy& operator=(const MonitorCopy&) = delete;

  // Writes tapline.CFG from the defaults with count ports in the default
  // geometry, every port at baud, after adjust has changed what it wants.
  void write_config(int count, int32_t baud, void (*adjust)() = nullptr) const {
    set_defaults();
    port_count = static_cast<int16_t>(count);
    int h = 20 / count - 1;
    for (int b = 0; b < count; ++b) {
      ports[b].top = static_cast<int16_t>(b * (h + 1) + 1);
      ports[b].bottom = static_cast<int16_t>(ports[b].top + h - 1);
    }
    for (int i = 0; i < 4; ++i) ports[i].baud = baud;
    if (adjust) adjust();
    if (save_config((dir + "/tapline.CFG").c_str()) != 0) throw std::runtime_error("config not written");
  }

  // Replaces the built-in wiring by a wiring file in the directory.
  void write_wiring(const std::string& text) const {
    std::FILE* f = std::fopen((dir + "/tapline.ports").c_str(), "w");
    if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0) throw std::runtime_error("wiring not written");
  }

  std::string link(int n) const { return dir + "/COM" + std::to_string(n); }

  // Opens a pseudo-terminal link once the running monitor has published it.
  int open_link(int n, int flags = O_RDWR | O_NOCTTY | O_NONBLOCK) const {
    for (int tries = 0; tries < 500; ++tries) {
      int fd = ::open(link(n).c_str(), flags);
      if (fd >= 0) return fd;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("link not published: " + link(n));
  }

  testing_support::ScratchDir scratch;
  std::string dir;
  std::string exe;
};

}  // namespace driver_testing
