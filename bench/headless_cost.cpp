// What the unattended monitor costs per byte received, with its time files
// and without them (--no-times), against four cat readers writing files,
// all in the same repetition: two monitors of four lines each (every port
// and the merged stream captured into a scratch log directory) and four
// cat processes, each line a socat pseudo-terminal pair fed by a peer
// process in writes every 1 ms or every 5 ms, at 115200 and 921600 baud.
//
// Prints per case, medians over the repetitions: CPU (% of a core) and
// wake-ups per second of each reader, the ratios of the repetition (then
// their medians), and whether every capture and every cat file holds every
// byte sent. With "strace" after the arguments, one more short run per
// case has each monitor under "strace -c -f -e trace=read": the share of
// its read() calls that fail (EAGAIN, nothing to read), counted over every
// descriptor it reads, so indicative only; strace slows what it watches.
//
//   bench_headless_cost [feed seconds, default 5] [repetitions, default 3]
//                       [only: 115200|921600|0] [strace]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/line_feeder.h"
#include "bench/smoke.h"
#include "tests/support/capture_run.h"
#include "tests/support/capture_sets_on_disk.h"
#include "tests/support/headless_run.h"
#include "tests/support/peer_usage.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int PORTS = 4;
constexpr int MONITORS = 2;  // [0] with time files, [1] --no-times

void end_all(std::vector<pid_t>& pids) {
  for (pid_t p : pids) kill(p, SIGTERM);
  for (pid_t p : pids) waitpid(p, nullptr, 0);
  pids.clear();
}

Usage usage_of_all(const std::vector<pid_t>& pids) {
  Usage sum;
  for (pid_t p : pids) {
    Usage u = usage_of(p);
    sum.cpu_ns += u.cpu_ns;
    sum.switches += u.switches;
  }
  return sum;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  double cpu[MONITORS] = {}, wake[MONITORS] = {};
  double cat_cpu = 0, cat_wake = 0;
  bool exact = true;                // every capture and cat file holds every byte
  double empty_reads[MONITORS] = {-1, -1};  // with strace: failed / all read() calls
};

// "strace -c" summary: the read row's calls and errors.
double failed_read_share(const std::string& path) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // % time, seconds, usecs/call, calls, errors, syscall
    if (w.size() == 6 && w[5] == "read") return std::atof(w[4].c_str()) / std::max(1.0, std::atof(w[3].c_str()));
    if (w.size() == 5 && w[4] == "read") return 0;  // no errors column filled
  }
  return -1;
}

Figures run_case(int baud, int interval_us, double feed_s, bool traced) {
  Figures f;
  const int rate = baud / 10;  // characters per second, 8N1
  ScratchDir scratch;
  std::vector<pid_t> socats;
  std::vector<std::string> near, far;  // the readers' ends, the peers' ends
  const int lines = PORTS * (MONITORS + 1);
  for (int i = 0; i < lines; ++i) {
    near.push_back(scratch.file("line" + std::to_string(i)));
    far.push_back(scratch.file("peer" + std::to_string(i)));
    socats.push_back(spawn({"socat", "pty,raw,echo=0,link=" + near[i], "pty,raw,echo=0,link=" + far[i]}, "/dev/null"));
  }
  wait_for(5, [&] {
    for (int i = 0; i < lines; ++i)
      if (!fs::exists(near[i]) || !fs::exists(far[i])) return false;
    return true;
  });
  std::unique_ptr<HeadlessRun> monitor[MONITORS];
  std::string dir[MONITORS];
  for (int m = 0; m < MONITORS; ++m) {
    dir[m] = scratch.file("monitor" + std::to_string(m));
    fs::create_directories(dir[m] + "/logs");
    fs::copy_file(TAPLINE_EXE, dir[m] + "/tapline");
    write_capture_config(dir[m], PORTS, baud, "NNNN");
    std::vector<std::string> args;
    std::string program = dir[m] + "/tapline";
    if (traced) {
      args = {"-c", "-f", "-e", "trace=read", "-o", dir[m] + "/strace.txt", program};
      program = "/usr/bin/strace";
    }
    for (const char* a : {"--headless", "--log-dir", "logs"}) args.push_back(a);
    if (m == 1) args.push_back("--no-times");
    for (int i = 0; i < PORTS; ++i) args.push_back(near[m * PORTS + i]);
    monitor[m] = std::make_unique<HeadlessRun>(program, dir[m], args);
  }
  std::vector<pid_t> cats;
  for (int i = 0; i < PORTS; ++i)
    cats.push_back(spawn({"cat", near[MONITORS * PORTS + i]}, scratch.file("cat" + std::to_string(i))));
  // Each monitor has its last line up before anything is sent.
  for (int m = 0; m < MONITORS; ++m)
    wait_for(10, [&] { return monitor[m]->errors().find("COM4 " + near[m * PORTS + 3] + ": up") != std::string::npos; });
  usleep(500'000);

  Usage m0[MONITORS], m1[MONITORS];
  for (int m = 0; m < MONITORS; ++m) m0[m] = usage_of(monitor[m]->pid());
  Usage c0 = usage_of_all(cats);
  auto started = std::chrono::steady_clock::now();
  std::vector<pid_t> feeders;
  for (int i = 0; i < lines; ++i) feeders.push_back(start_feeder(far[i], rate, interval_us, feed_s));
  for (pid_t p : feeders) waitpid(p, nullptr, 0);
  usleep(300'000);  // the last bytes taken
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  for (int m = 0; m < MONITORS; ++m) m1[m] = usage_of(monitor[m]->pid());
  Usage c1 = usage_of_all(cats);
  for (int m = 0; m < MONITORS; ++m) {
    f.cpu[m] = (m1[m].cpu_ns - m0[m].cpu_ns) / (wall * 1e9) * 100.0;
    f.wake[m] = static_cast<double>(m1[m].switches - m0[m].switches) / wall;
  }
  f.cat_cpu = (c1.cpu_ns - c0.cpu_ns) / (wall * 1e9) * 100.0;
  f.cat_wake = static_cast<double>(c1.switches - c0.switches) / wall;

  const size_t expected = static_cast<size_t>(feed_s * rate);
  for (int m = 0; m < MONITORS; ++m) {
    bool held = wait_for(10, [&] {
      std::vector<CaptureSetFiles> sets = read_capture_sets(dir[m] + "/logs");
      if (sets.empty()) return false;
      for (int p = 0; p < PORTS; ++p)
        if (sets.back().port[p].size() < expected) return false;
      return sets.back().merged.size() >= expected * PORTS;
    });
    // Under strace the monitor is strace's child: it is the one ended, so
    // that strace sees it go and writes its summary.
    pid_t child = 0;
    if (traced) std::ifstream("/proc/" + std::to_string(monitor[m]->pid()) + "/task/" +
                              std::to_string(monitor[m]->pid()) + "/children") >> child;
    if (child > 0)
      kill(child, SIGTERM);
    else
      monitor[m]->signal(SIGTERM);
    int status = 0;
    monitor[m]->wait_exit(10, status);
    std::vector<CaptureSetFiles> sets = read_capture_sets(dir[m] + "/logs");
    bool exact = held && !sets.empty() && sets.back().merged.size() == expected * PORTS;
    for (int p = 0; exact && p < PORTS; ++p) exact = sets.back().port[p].size() == expected;
    if (!exact) std::printf("  (monitor %d: a capture does not hold every byte sent)\n", m);
    if (exact && (sets.back().time_files[0].empty() != (m == 1)))
      std::printf("  (monitor %d: time files %s)\n", m, m == 1 ? "written with --no-times" : "missing");
    f.exact = f.exact && exact;
    if (traced) {
      // strace writes its summary once the monitor has gone.
      wait_for(10, [&] { return failed_read_share(dir[m] + "/strace.txt") >= 0; });
      f.empty_reads[m] = failed_read_share(dir[m] + "/strace.txt");
      if (f.empty_reads[m] < 0) std::printf("  (no read() summary from strace: %s)\n", monitor[m]->errors().c_str());
    }
  }
  end_all(cats);
  for (int i = 0; i < PORTS; ++i) {
    std::error_code ec;
    if (fs::file_size(scratch.file("cat" + std::to_string(i)), ec) != expected) {
      std::printf("  (cat %d did not write every byte)\n", i);
      f.exact = false;
    }
  }
  end_all(socats);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = take_smoke_flag(argc, argv);
  const double feed_s = argc > 1 ? std::atof(argv[1]) : smoke ? 1.0 : 5.0;
  const int reps = argc > 2 ? std::atoi(argv[2]) : smoke ? 1 : 3;
  const int only = argc > 3 ? std::atoi(argv[3]) : smoke ? 115200 : 0;
  const bool traced = argc > 4 && std::string(argv[4]) == "strace";
  if (feed_s <= 0 || reps <= 0 || (argc > 4 && !traced)) {
    std::printf("usage: %s [feed seconds] [repetitions] [only baud] [strace]\n", argv[0]);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  bool every_byte = true;
  for (int baud : {115200, 921600}) {
    if (only && baud != only) continue;
    for (int interval_ms : {1, 5}) {
      std::vector<Figures> runs;
      for (int r = 0; r < reps; ++r) runs.push_back(run_case(baud, interval_ms * 1000, feed_s, false));
      std::vector<double> cpu[MONITORS], wake[MONITORS], cat_cpu, cat_wake, to_cat, to_untimed;
      bool exact = true;
      for (const Figures& f : runs) {
        for (int m = 0; m < MONITORS; ++m) {
          cpu[m].push_back(f.cpu[m]);
          wake[m].push_back(f.wake[m]);
        }
        cat_cpu.push_back(f.cat_cpu);
        cat_wake.push_back(f.cat_wake);
        to_cat.push_back(f.cat_cpu > 0 ? f.cpu[0] / f.cat_cpu : 0);
        to_untimed.push_back(f.cpu[1] > 0 ? f.cpu[0] / f.cpu[1] : 0);
        exact = exact && f.exact;
      }
      every_byte = every_byte && exact;
      std::printf("%d baud, writes every %d ms, %.1f s fed, medians of %d; every byte in every capture and cat file: %s\n",
                  baud, interval_ms, feed_s, reps, exact ? "yes" : "NO");
      std::printf("  tapline --headless             %6.2f%% of a core, %6.0f wake-ups/s\n", median(cpu[0]),
                  median(wake[0]));
      std::printf("  tapline --headless --no-times  %6.2f%% of a core, %6.0f wake-ups/s\n", median(cpu[1]),
                  median(wake[1]));
      std::printf("  four cat > file                %6.2f%% of a core, %6.0f wake-ups/s\n", median(cat_cpu),
                  median(cat_wake));
      std::printf("  ratios (median of the repetitions'): with times / four cat %.2f, with times / --no-times %.2f, "
                  "--no-times / four cat %.2f\n",
                  median(to_cat), median(to_untimed), median(cat_cpu) > 0 ? median(cpu[1]) / median(cat_cpu) : 0);
      if (traced) {
        Figures t = run_case(baud, interval_ms * 1000, std::min(feed_s, 2.0), true);
        std::printf("  under strace (indicative): read() calls that found nothing: with times %.1f%%, --no-times %.1f%%\n",
                    t.empty_reads[0] * 100, t.empty_reads[1] * 100);
      }
      std::fflush(stdout);
    }
  }
  return every_byte ? 0 : 1;
}
