// Idle cost of a program on the console: runs it on a pseudo-terminal with
// nothing arriving for 10 s and prints the CPU time it used (target: under
// 0.2% of one core) and how often it woke up.
//
//   bench_console_idle                 tapline, in a scratch directory
//   bench_console_idle --probe         the console probe (renderer and keyboard alone)
//   bench_console_idle PROGRAM ARGS... any program
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/smoke.h"
#include "tests/support/console_probe.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/term_session.h"

namespace {

const bool probe = (testing_support::start_console_probe_if_asked(), true);

// CPU time of a process in nanoseconds, and its context switches.
bool sample(pid_t pid, double& cpu_ns, long& switches) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  if (!(sched >> cpu_ns)) return false;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  switches = 0;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      switches += std::atol(line.substr(line.find(':') + 1).c_str());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = take_smoke_flag(argc, argv);
  testing_support::TermOptions o;
  std::string label;
  testing_support::ScratchDir dir;
  o.cwd = dir.path();
  if (argc > 1 && std::string(argv[1]) == "--probe") {
    o.path = testing_support::probe_executable();
    o.env = {"CONSOLE_PROBE=1"};
    label = "console probe";
  } else if (argc > 1) {
    o.path = argv[1];
    for (int i = 2; i < argc; ++i) o.args.emplace_back(argv[i]);
    label = o.path;
  } else {
    o.path = TAPLINE_EXE;
    label = "tapline";
  }
  const int seconds = smoke ? 1 : 10;
  testing_support::TermSession s(o);
  s.wait_quiet(500, 5000);  // start-up drawn
  double cpu0 = 0, cpu1 = 0;
  long sw0 = 0, sw1 = 0;
  if (!s.running() || !sample(s.pid(), cpu0, sw0)) {
    s.wait_exit(1000);
    std::printf("%s: ended at start-up with status %d; no idle figure to measure\n", label.c_str(), s.exit_status());
    return 1;
  }
  s.take_output_count();
  s.pump(seconds * 1000);
  if (!s.running() || !sample(s.pid(), cpu1, sw1)) {
    std::printf("%s: ended during the measurement (status %d)\n", label.c_str(), s.exit_status());
    return 1;
  }
  double percent = (cpu1 - cpu0) / (seconds * 1e9) * 100.0;
  std::printf("%s idle over %d s: CPU %.4f%% of one core (%.2f ms), %.1f wake-ups/s, %zu bytes to the terminal\n",
              label.c_str(), seconds, percent, (cpu1 - cpu0) / 1e6, static_cast<double>(sw1 - sw0) / seconds,
              s.take_output_count());
  std::printf("target: under 0.2%%: %s\n", percent < 0.2 ? "met" : "NOT met");
  return 0;
}
