// What the monitor costs per byte received, against programs that only read,
// all in the same repetition: four lines each for tapline (wired to device
// paths, drawing into a pseudo-terminal read by a terminal emulator,
// libvterm), for jpnevulator (writing its hex to a file) and for four cat
// readers, every line a socat pseudo-terminal pair fed by a peer process in
// writes every 1 ms or every 5 ms, at 115200 and 921600 baud.
//
// Prints per case, medians over the repetitions: CPU (% of a core) and
// wake-ups per second of each reader, the monitor's terminal bytes per byte
// received and the emulator's CPU, whether the monitor counted every byte,
// the latency from a byte written into COM1 to its cell on the terminal
// while the screen is quiet and while the other three lines stream (median,
// 90th, 99th percentile), and the idle figures with every line held by its
// peer; then the ratios against the targets.
//
// With "captures" the monitor runs with every port's capture and the merged
// one open (with their tag and time files), each cat reader writes what it
// reads to a file, and the capture files are checked against the counters.
//
//   bench_cost_per_byte [feed seconds, default 10] [repetitions, default 3]
//                       [idle seconds, default 5] [only: 115200|921600|0]
//                       [captures]
//
// The monitor's terminal is xterm-256color in a UTF-8 locale; COST_TERM and
// COST_LC_ALL name another terminal description and locale for it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/line_feeder.h"
#include "bench/smoke.h"
#include "tests/driver/monitor_copy.h"
#include "tests/support/capture_run.h"
#include "tests/support/peer_usage.h"
#include "tests/support/term_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::any_running;
using testing_support::TermOptions;
using testing_support::Usage;
using testing_support::usage_of;
using testing_support::wait_children;
using testing_support::TermSession;

const int STATUS_ROWS[4] = {5, 10, 15, 20};
constexpr int LATENCY_SAMPLES = 100;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

Usage usage_of(const std::vector<pid_t>& pids) {
  Usage sum;
  for (pid_t p : pids) {
    Usage u = usage_of(p);
    sum.cpu_ns += u.cpu_ns;
    sum.switches += u.switches;
  }
  return sum;
}

// The calling thread only: the terminal emulator the bench itself runs.
double own_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

void stop(std::vector<pid_t>& pids) {
  for (pid_t p : pids) kill(p, SIGTERM);
  for (pid_t p : pids) waitpid(p, nullptr, 0);
  pids.clear();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

long counter_on(const TermSession& s, int port) {
  return std::atol(s.row_cp437(STATUS_ROWS[port]).substr(19, 8).c_str());
}

struct Figures {
  bool monitor_fed = false;
  double tap_cpu = 0, tap_wake = 0, jp_cpu = 0, jp_wake = 0, cat_cpu = 0, cat_wake = 0;
  double term_bytes_per_byte = 0, emulator_cpu = 0;
  bool all_counted = false;
  bool captures_exact = true;  // with captures: each file as long as its counters say
  std::vector<double> quiet, busy;  // latency samples, ms
  double idle_tap_cpu = 0, idle_tap_wake = 0, idle_jp_cpu = 0, idle_jp_wake = 0, idle_cat_cpu = 0,
         idle_cat_wake = 0;
};

// Writes one letter at a time into COM1's peer and times it to its cell in
// window 1 (rows 1 to 4, filling from its top left), from sample first on.
void measure_latency(TermSession& s, const std::string& peer, int first, int count, std::vector<double>& ms) {
  int fd = ::open(peer.c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0) return;
  for (int k = first; k < first + count; ++k) {
    char c = static_cast<char>('A' + k % 26);
    int row = 1 + k / 80, col = k % 80;
    s.pump(7 + k % 13);  // not in step with the frame clock
    Clock::time_point t0 = Clock::now();
    if (::write(fd, &c, 1) != 1) break;
    bool seen = s.wait_until([&](const TermSession& t) { return t.row_cp437(row)[col] == c; }, 2000);
    ms.push_back(seen ? seconds_since(t0) * 1000.0 : 2000.0);
  }
  ::close(fd);
}

// Idle: every line held open by its peer (socat), nothing sent.
void measure_idle(TermSession& tap, pid_t tap_pid, pid_t jp, const std::vector<pid_t>& cats, double seconds,
                  Figures& f) {
  tap.wait_quiet(300, 5000);
  Usage t0 = usage_of(tap_pid), j0 = usage_of(jp), c0 = usage_of(cats);
  tap.pump(static_cast<int>(seconds * 1000));
  Usage t1 = usage_of(tap_pid), j1 = usage_of(jp), c1 = usage_of(cats);
  auto pct = [&](const Usage& a, const Usage& b) { return (b.cpu_ns - a.cpu_ns) / (seconds * 1e9) * 100.0; };
  auto wake = [&](const Usage& a, const Usage& b) { return static_cast<double>(b.switches - a.switches) / seconds; };
  f.idle_tap_cpu = pct(t0, t1);
  f.idle_tap_wake = wake(t0, t1);
  f.idle_jp_cpu = pct(j0, j1);
  f.idle_jp_wake = wake(j0, j1);
  f.idle_cat_cpu = pct(c0, c1);
  f.idle_cat_wake = wake(c0, c1);
}

// The monitor's command: its copy, or that copy run under the command in
// COST_MONITOR_WRAP (words split at spaces, e.g. "valgrind --tool=callgrind"),
// so that a profiler sees the fed monitor and nothing else.
void monitor_command(const driver_testing::MonitorCopy& copy, TermOptions& o) {
  const char* wrap = std::getenv("COST_MONITOR_WRAP");
  if (!wrap || !*wrap) {
    o.path = copy.exe;
    return;
  }
  std::vector<std::string> words;
  std::string word;
  for (const char* c = wrap;; ++c) {
    if (*c == ' ' || *c == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*c == '\0') break;
    } else {
      word += *c;
    }
  }
  o.path = words[0];
  if (o.path.find('/') == std::string::npos) {
    // The program is started without a search of PATH, so search it here.
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin";
    for (size_t at = 0; at <= dirs.size();) {
      size_t end = std::min(dirs.find(':', at), dirs.size());
      std::string candidate = dirs.substr(at, end - at) + "/" + words[0];
      if (::access(candidate.c_str(), X_OK) == 0) {
        o.path = candidate;
        break;
      }
      at = end + 1;
    }
  }
  o.args.assign(words.begin() + 1, words.end());
  o.args.push_back(copy.exe);
}

// After the monitor's exit: each port's capture holds as many bytes as its
// counter showed, and the merged capture and its tag file hold them all.
bool captures_match(const std::string& dir, const long (&counted)[4]) {
  namespace fs = std::filesystem;
  std::error_code ec;
  long all = 0;
  bool ok = true;
  for (int p = 0; p < 4; ++p) {
    auto size = fs::file_size(dir + "/CAPMON" + std::to_string(p + 1) + ".TXT", ec);
    ok = ok && !ec && static_cast<long>(size) == counted[p];
    all += counted[p];
  }
  auto merged = fs::file_size(dir + "/CAPMRG.TXT", ec);
  ok = ok && !ec && static_cast<long>(merged) == all;
  auto tags = fs::file_size(dir + "/CAPMRG.MRG", ec);
  ok = ok && !ec && static_cast<long>(tags) == all;
  for (const char* t : {"CAPMON1.TIM", "CAPMON2.TIM", "CAPMON3.TIM", "CAPMON4.TIM", "CAPMRG.TIM"})
    ok = ok && fs::file_size(dir + "/" + t, ec) > 0 && !ec;
  return ok;
}

Figures run_case(int baud, int interval_us, double feed_s, double idle_s, bool monitor_fed, bool captures) {
  Figures f;
  f.monitor_fed = monitor_fed;
  const int rate = baud / 10;  // characters per second, 8N1
  driver_testing::MonitorCopy copy;
  std::vector<pid_t> socats;
  std::vector<std::string> near, far;  // the readers' ends, the peers' ends
  for (int i = 0; i < 12; ++i) {
    near.push_back(copy.dir + "/line" + std::to_string(i));
    far.push_back(copy.dir + "/peer" + std::to_string(i));
    socats.push_back(spawn({"socat", "pty,raw,echo=0,link=" + near[i], "pty,raw,echo=0,link=" + far[i]}));
  }
  for (int tries = 0; tries < 500; ++tries) {
    bool all = true;
    for (int i = 0; i < 12; ++i) all = all && std::filesystem::exists(near[i]) && std::filesystem::exists(far[i]);
    if (all) break;
    usleep(10000);
  }
  copy.write_config(4, monitor_fed ? baud : 115200);
  std::string wiring;
  const char* addr[4] = {"0x3F8 4", "0x2F8 3", "0x3E8 5", "0x2E8 2"};
  for (int i = 0; i < 4; ++i) wiring += std::string(addr[i]) + " " + near[i] + "\n";
  copy.write_wiring(wiring);
  TermOptions o;
  monitor_command(copy, o);
  o.cwd = copy.dir;
  if (const char* term = std::getenv("COST_TERM")) o.term = term;
  if (const char* locale = std::getenv("COST_LC_ALL")) o.env.push_back(std::string("LC_ALL=") + locale);
  TermSession tap(o);
  tap.wait_until([](const TermSession& t) { return t.row_cp437(STATUS_ROWS[3]).find("Monitor 4") != std::string::npos; },
                 10000);
  if (captures && !testing_support::open_all_captures(tap, 4)) {
    std::printf("  the captures did not open\n");
    f.captures_exact = false;
  }
  pid_t jp = spawn({"jpnevulator", "--read", "--tty", near[4], "--tty", near[5], "--tty", near[6], "--tty", near[7]},
                   copy.dir + "/hex.txt");
  std::vector<pid_t> cats;
  for (int i = 8; i < 12; ++i)
    cats.push_back(spawn({"cat", near[i]}, captures ? copy.dir + "/cat" + std::to_string(i) : "/dev/null"));
  tap.pump(500);

  measure_idle(tap, tap.pid(), jp, cats, idle_s, f);
  if (monitor_fed) {
    measure_latency(tap, far[0], 0, LATENCY_SAMPLES / 2, f.quiet);
    // Busy: the other three lines stream while COM1 is timed.
    std::vector<pid_t> others;
    for (int i = 1; i < 4; ++i) others.push_back(start_feeder(far[i], rate, interval_us, 30));
    tap.pump(300);
    measure_latency(tap, far[0], LATENCY_SAMPLES / 2, LATENCY_SAMPLES, f.busy);
    for (pid_t p : others) kill(p, SIGTERM);
    wait_children(others);
    tap.pump(300);
    tap.wait_quiet(300, 10000);
  }

  long before[4];
  for (int p = 0; p < 4; ++p) before[p] = counter_on(tap, p);
  tap.take_output_count();
  Usage t0 = usage_of(tap.pid()), j0 = usage_of(jp), c0 = usage_of(cats);
  double e0 = own_cpu_ns();
  Clock::time_point start = Clock::now();
  std::vector<pid_t> feeders;
  for (int i = 0; i < 12; ++i)
    if (monitor_fed || i >= 4) feeders.push_back(start_feeder(far[i], rate, interval_us, feed_s));
  while (any_running(feeders)) tap.pump(20);
  tap.pump(200);
  double wall = seconds_since(start);
  Usage t1 = usage_of(tap.pid()), j1 = usage_of(jp), c1 = usage_of(cats);
  double e1 = own_cpu_ns();
  size_t term_bytes = tap.take_output_count();
  if (!wait_children(feeders)) std::printf("  (a feeder failed)\n");
  auto pct = [&](const Usage& a, const Usage& b) { return (b.cpu_ns - a.cpu_ns) / (wall * 1e9) * 100.0; };
  auto wake = [&](const Usage& a, const Usage& b) { return static_cast<double>(b.switches - a.switches) / wall; };
  f.tap_cpu = pct(t0, t1);
  f.tap_wake = wake(t0, t1);
  f.jp_cpu = pct(j0, j1);
  f.jp_wake = wake(j0, j1);
  f.cat_cpu = pct(c0, c1);
  f.cat_wake = wake(c0, c1);
  f.emulator_cpu = (e1 - e0) / (wall * 1e9) * 100.0;
  const long expected = static_cast<long>(feed_s * rate);
  if (monitor_fed) {
    f.term_bytes_per_byte = static_cast<double>(term_bytes) / (4.0 * static_cast<double>(expected));
    tap.wait_until(
        [&](const TermSession& t) {
          for (int p = 0; p < 4; ++p)
            if (counter_on(t, p) - before[p] < expected) return false;
          return true;
        },
        5000);
    f.all_counted = true;
    for (int p = 0; p < 4; ++p) f.all_counted = f.all_counted && counter_on(tap, p) - before[p] == expected;
  }

  long counted[4];
  for (int p = 0; p < 4; ++p) counted[p] = counter_on(tap, p);
  tap.send("\x1bx");
  if (!tap.wait_exit(30000)) tap.signal(SIGTERM);  // a profiled monitor takes its time
  tap.wait_exit(3000);
  if (captures) f.captures_exact = f.captures_exact && captures_match(copy.dir, counted);
  std::vector<pid_t> readers = cats;
  readers.push_back(jp);
  stop(readers);
  stop(socats);
  return f;
}

// Whether the monitor runs its lines at this rate: its status row shows it.
bool monitor_takes(int baud) {
  driver_testing::MonitorCopy copy;
  copy.write_config(1, baud);
  copy.write_wiring("0x3F8 4 loopback\n");
  TermOptions o;
  o.path = copy.exe;
  o.cwd = copy.dir;
  TermSession s(o);
  std::string text = "03F8," + std::to_string(baud) + ",N,8,1";
  bool shown = s.wait_for_text(text, 5000);
  s.send("\x1bx");
  s.wait_exit(3000);
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = take_smoke_flag(argc, argv);
  const double feed_s = argc > 1 ? std::atof(argv[1]) : smoke ? 1.0 : 10.0;
  const int reps = argc > 2 ? std::atoi(argv[2]) : smoke ? 1 : 3;
  const double idle_s = argc > 3 ? std::atof(argv[3]) : smoke ? 0.5 : 5.0;
  const int only = argc > 4 ? std::atoi(argv[4]) : smoke ? 115200 : 0;
  bool every_count_held = true;
  const bool captures = argc > 5 && std::string(argv[5]) == "captures";
  if (feed_s <= 0 || reps <= 0 || idle_s <= 0 || (argc > 5 && !captures)) {
    std::printf("usage: %s [feed seconds] [repetitions] [idle seconds] [only baud] [captures]\n", argv[0]);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  for (int baud : {115200, 921600}) {
    if (only && baud != only) continue;
    bool fed = baud == 115200 || monitor_takes(baud);
    for (int interval_ms : {1, 5}) {
      std::vector<Figures> runs;
      for (int r = 0; r < reps; ++r) runs.push_back(run_case(baud, interval_ms * 1000, feed_s, idle_s, fed, captures));
      auto med = [&](double Figures::*field) {
        std::vector<double> v;
        for (const Figures& f : runs) v.push_back(f.*field);
        return median(v);
      };
      std::vector<double> quiet, busy;
      bool counted = true, exact = true;
      for (const Figures& f : runs) {
        exact = exact && f.captures_exact;
        quiet.insert(quiet.end(), f.quiet.begin(), f.quiet.end());
        busy.insert(busy.end(), f.busy.begin(), f.busy.end());
        counted = counted && f.all_counted;
      }
      every_count_held = every_count_held && (!fed || (counted && (!captures || exact)));
      std::printf("%d baud, writes every %d ms, %.0f s fed, medians of %d%s:\n", baud, interval_ms, feed_s, reps,
                  captures ? ", all captures open, cat readers writing files" : "");
      if (captures && fed) std::printf("  captures as long as the counters: %s\n", exact ? "yes" : "NO");
      double tap = med(&Figures::tap_cpu), jp = med(&Figures::jp_cpu), cat = med(&Figures::cat_cpu);
      if (fed) {
        std::printf("  tapline      %6.2f%% of a core, %6.0f wake-ups/s; %.2f terminal bytes per byte received "
                    "(terminal emulator %.2f%%); every byte counted: %s\n",
                    tap, med(&Figures::tap_wake), med(&Figures::term_bytes_per_byte), med(&Figures::emulator_cpu),
                    counted ? "yes" : "NO");
      } else {
        std::printf("  tapline      not fed: it does not run a line at %d baud yet\n", baud);
      }
      std::printf("  jpnevulator  %6.2f%% of a core, %6.0f wake-ups/s\n", jp, med(&Figures::jp_wake));
      std::printf("  four cat     %6.2f%% of a core, %6.0f wake-ups/s\n", cat, med(&Figures::cat_wake));
      if (fed) {
        std::printf("  ratios: tapline / four cat %.2f (target <= 1.0), tapline / jpnevulator %.2f%s\n",
                    cat > 0 ? tap / cat : 0, jp > 0 ? tap / jp : 0, interval_ms == 1 ? " (target <= 0.25)" : "");
        std::printf("  latency byte -> cell, quiet: median %.2f ms, 90th %.2f, 99th %.2f (%zu samples)\n",
                    percentile(quiet, 0.5), percentile(quiet, 0.9), percentile(quiet, 0.99), quiet.size());
        std::printf("  latency byte -> cell, three other lines streaming: median %.2f ms, 90th %.2f, 99th %.2f "
                    "(%zu samples; target median <= 5, 99th <= 20)\n",
                    percentile(busy, 0.5), percentile(busy, 0.9), percentile(busy, 0.99), busy.size());
      }
      std::printf("  idle, every line held by its peer: tapline %.4f%% %.1f wake-ups/s (target <= 0.05%%, <= 10/s); "
                  "jpnevulator %.4f%% %.1f/s; four cat %.4f%% %.1f/s\n",
                  med(&Figures::idle_tap_cpu), med(&Figures::idle_tap_wake), med(&Figures::idle_jp_cpu),
                  med(&Figures::idle_jp_wake), med(&Figures::idle_cat_cpu), med(&Figures::idle_cat_wake));
      std::fflush(stdout);
    }
  }
  return every_count_held ? 0 : 1;
}
