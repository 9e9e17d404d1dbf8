// Keys typed through a real tmux reach the program as PC codes, with each
// of the terminal descriptions tmux gives its panes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/console_probe.h"

namespace {

// Drives a console probe inside a private tmux server and reads back the codes it shows for each
// key. Commands go through the shell: the constructor starts the probe, then send-keys types and
// capture-pane is polled until the expected row appears. This initializer runs before main, so the
// probe request is handled ahead of the tests.
const bool probe = (testing_support::start_console_probe_if_asked(), true);

// Returns standard output only; a failed popen gives an empty string and the exit status is
// dropped.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

class Tmux {
 public:
  explicit Tmux(const std::string& pane_term)
      : socket_("console_keys_" + std::to_string(::getpid()) + "_" + pane_term), tmux_("tmux -L " + socket_ + " ") {
    // default-terminal affects only panes created later, so the probe gets a second window, :1,
    // after it is set.
    run(tmux_ + "-f /dev/null new-session -d -x 80 -y 25 \\; set -g default-terminal " + pane_term +
        " \\; new-window -d -t 1 'env CONSOLE_PROBE=1 LC_ALL=C.UTF-8 " + testing_support::probe_executable() + "'");
  }
  // Also runs when an ASSERT leaves the test early, so no server outlives it.
  ~Tmux() { run(tmux_ + "kill-server 2>/dev/null"); }
  void keys(const std::string& names) { run(tmux_ + "send-keys -t :1 " + names); }
  std::string row(int n) {
    std::string screen = run(tmux_ + "capture-pane -p -t :1");
    size_t start = 0;
    for (int i = 0; i < n && start != std::string::npos; ++i) start = screen.find('\n', start) + 1;
    return start == std::string::npos ? "" : screen.substr(start, screen.find('\n', start) - start);
  }
  bool wait_row(int n, const std::string& prefix) {
    // Polls for at least 10 s (200 sleeps of 50 ms) before giving up.
    for (int i = 0; i < 200; ++i) {
      if (row(n).rfind(prefix, 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string socket_, tmux_;
};

TEST(KeysThroughTmux, ArriveAsPcCodes) {
  if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  for (const char* pane_term : {"tmux-256color", "screen"}) {
    SCOPED_TRACE(pane_term);
    Tmux t(pane_term);
    ASSERT_TRUE(t.wait_row(7, "BRU")) << t.row(7);
    t.keys("Up Down Left Right F1 F10 M-F1 M-F10 M-x M-s PPage NPage M-NPage Home End C-Home C-End BTab");
    t.keys("Enter BSpace Tab C-c Escape");
    const std::string want =
        "00 48 00 50 00 4B 00 4D 00 3B 00 44 00 68 00 71 00 2D 00 1F 00 49 00 51 00 A1 00 47 00 4F 00 77 00 75 00 0F";
    // 26 codes of three characters fill 78 of the 80 columns, so the 27th, at offset 78, starts
    // row 23.
    EXPECT_TRUE(t.wait_row(22, want.substr(0, 77))) << t.row(22);
    EXPECT_TRUE(t.wait_row(23, want.substr(78) + " 0D 08 09 03 1B")) << t.row(23);
    t.keys("q");
  }
}

}  // namespace
