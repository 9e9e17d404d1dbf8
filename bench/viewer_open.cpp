// The viewer against `less` and `cat -v` on the same captures, in one run:
// merged captures with tag files for four ports, text lines ending in CR LF
// and random bytes, at 10 MB, 100 MB and 1 GB. Each program runs on a real
// pseudo-terminal and is timed until the screen shows what was asked for;
// the files are page-cached (each figure is the best of three runs).
//   bench_viewer_open [BYTES...]        (default 10000000 100000000 1000000000)
// TAPRDR=PATH measures that viewer in place of the one built beside it.
// For each: time to the first screen, time to the last page (taprdr: End
// pressed as soon as the first screen shows; less: started with +G; cat -v:
// the whole file to /dev/null) and peak resident memory. For taprdr also
// how long PgDn takes to show while the capture is still being read: a
// session of its own presses it as soon as the first screen shows.
// The files live in a temporary directory under $TMPDIR (else /tmp),
// removed at the end.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/smoke.h"
#include "common/screen.h"
#include "pc/machine.h"
#include "tests/support/term_session.h"
#include "viewer/capture_search.h"
#include "viewer/line_store.h"
#include "viewer/capture_loader.h"
#include "viewer/viewer_config.h"

namespace {

using testing_support::TermOptions;
using testing_support::TermSession;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int run_quietly(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Peak resident memory of a running process, in kB.
long peak_kb(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  long kb = -1;
  if (f == nullptr) return kb;
  char line[256];
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
  std::fclose(f);
  return kb;
}

struct Figures {
  double first = 1e9;  // s to the first screen
  double last = 1e9;   // s to the last page
  double key = 1e9;    // s from PgDn to its page, while reading (taprdr)
  bool key_while_reading = true;  // the page showed before the reading ended
  long peak = 0;       // kB
  bool ok = true;
};

void keep_best(Figures& best, const Figures& f) {
  if (!f.ok) {
    best.ok = false;
    return;
  }
  if (f.first < best.first) best.first = f.first;
  if (f.last < best.last) best.last = f.last;
  if (f.key < best.key) best.key = f.key;
  best.key_while_reading = best.key_while_reading && f.key_while_reading;
  if (f.peak > best.peak) best.peak = f.peak;
}

TermOptions options(const std::string& program, std::vector<std::string> args, const std::string& cwd) {
  TermOptions o;
  o.path = program;
  o.args = std::move(args);
  o.cwd = cwd;
  o.env = {"LESSOPEN", "LESSCLOSE", "LESS", "LESSCHARSET=latin1"};
  return o;
}

// The counters on row 23: the top line's number and the line count.
bool counters(const TermSession& s, long* top, long* count) {
  return std::sscanf(s.row_cp437(23).c_str() + 1, "%ld %ld", top, count) == 2;
}

bool first_screen(const TermSession& t) {
  long top, count;
  return counters(t, &top, &count) && top == 1 && t.row_cp437(1).find_first_not_of(' ') != std::string::npos;
}

Figures run_taprdr(const std::string& program, const std::string& dir, const std::string& name) {
  Figures f;
  {
    TermSession s(options(program, {name}, dir));
    f.ok = s.wait_until(first_screen, 60000);
    auto pressed = Clock::now();
    s.send(testing_support::keys::pgdn);
    f.ok = f.ok && s.wait_until([](const TermSession& t) {
      long top, count;
      return counters(t, &top, &count) && top == 23;
    }, 60000);
    f.key = seconds_since(pressed);
    f.key_while_reading = s.row_cp437(23).find("reading") != std::string::npos;
    s.send(testing_support::keys::alt('x'));
    f.ok = s.wait_exit() && f.ok;
  }
  auto start = Clock::now();
  TermSession s(options(program, {name}, dir));
  f.ok = s.wait_until(first_screen, 60000) && f.ok;
  f.first = seconds_since(start);
  s.send(testing_support::keys::end);
  f.ok = f.ok && s.wait_until([](const TermSession& t) {
    long top, count;
    return counters(t, &top, &count) && count > 1 && top == (count > 21 ? count - 20 : 1) &&
           t.row_cp437(23).find("reading") == std::string::npos;
  }, 600000);
  f.last = seconds_since(start);
  f.peak = peak_kb(s.pid());
  s.send(testing_support::keys::alt('x'));
  f.ok = s.wait_exit() && f.ok;
  return f;
}

// less: the first screen is drawn when the prompt shows on the last row; a
// binary file first asks whether to show it.
bool less_ready(TermSession& s, const char* want, int timeout_ms) {
  bool answered = false;  // once: a further "y" would scroll back a line
  return s.wait_until([&](const TermSession& t) {
    if (!answered && t.screen_contains("See it anyway?")) {
      s.send("y");
      answered = true;
    }
    std::string last = t.row_text(24);
    return want ? last.find(want) != std::string::npos : last.find_first_not_of(' ') != std::string::npos;
  }, timeout_ms);
}

Figures run_less(const std::string& dir, const std::string& name) {
  Figures f;
  {
    auto start = Clock::now();
    TermSession s(options("/usr/bin/less", {name}, dir));
    f.ok = less_ready(s, nullptr, 60000);
    f.first = seconds_since(start);
    f.peak = peak_kb(s.pid());
    s.send("q");
    f.ok = s.wait_exit() && f.ok;
  }
  auto start = Clock::now();
  TermSession s(options("/usr/bin/less", {"+G", name}, dir));
  f.ok = less_ready(s, "(END)", 600000) && f.ok;
  f.last = seconds_since(start);
  long peak = peak_kb(s.pid());
  if (peak > f.peak) f.peak = peak;
  s.send("q");
  f.ok = s.wait_exit() && f.ok;
  return f;
}

double best_cat(const std::string& file) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    if (run_quietly({"cat", "-v", file}) != 0) return -1;
    double t = seconds_since(start);
    if (t < best) best = t;
  }
  return best;
}

// A search for bytes that do not occur, through the viewer's store, beside
// grep -c for the same text; best of three each.
void bench_search(const std::string& file, double* viewer_s, double* grep_s) {
  const char* absent = "ZQXJ~~VK";
  *viewer_s = *grep_s = 1e9;
  for (int i = 0; i < 3; ++i) {
    viewer::LineStore store;
    viewer::set_store_empty(&store);
    auto start = Clock::now();
    viewer::begin_capture(&store, file.c_str(), nullptr, 0);
    uint64_t found;
    bool hit = viewer::find_forward(&store, reinterpret_cast<const uint8_t*>(absent), std::strlen(absent), UINT64_MAX, &found);
    double t = seconds_since(start);
    if (!hit && t < *viewer_s) *viewer_s = t;
    viewer::free_lines(&store);
    start = Clock::now();
    run_quietly({"grep", "-c", absent, file});
    t = seconds_since(start);
    if (t < *grep_s) *grep_s = t;
  }
}

void bench_one(const std::string& dir, const char* kind, unsigned long long bytes) {
  std::string base = dir + "/" + kind;
  std::string gen = std::string(BUILD_DIR) + "/bench_viewer_gen";
  if (run_quietly({gen, kind, std::to_string(bytes), base}) != 0) {
    std::printf("%s: the generator failed\n", kind);
    return;
  }
  std::string name = std::string(kind) + ".TXT";
  run_quietly({"cat", base + ".TXT", base + ".MRG"});  // into the page cache
  Figures viewer, less;
  for (int i = 0; i < 3; ++i) keep_best(viewer, run_taprdr(dir + "/taprdr", dir, name));
  for (int i = 0; i < 3; ++i) keep_best(less, run_less(dir, name));
  double cat = best_cat(base + ".TXT");
  double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%-6s %8.0f MB  taprdr: first screen %.3f s, last page %.3f s, peak %.1f MB (%.2f%% of the file)%s\n",
              kind, mb, viewer.first, viewer.last, viewer.peak / 1024.0, viewer.peak * 1024.0 / bytes * 100,
              viewer.ok ? "" : " [a run failed]");
  std::printf("                 less:   first screen %.3f s, +G %.3f s, peak %.1f MB%s\n", less.first, less.last,
              less.peak / 1024.0, less.ok ? "" : " [a run failed]");
  std::printf("                 cat -v: %.3f s;  taprdr last page / cat -v = %.2f\n", cat,
              cat > 0 ? viewer.last / cat : 0);
  std::printf("                 taprdr PgDn right after the first screen: %.4f s%s\n", viewer.key,
              viewer.key_while_reading ? " (while reading)" : " (the reading had ended)");
  double search = 0, grep = 0;
  bench_search(base + ".TXT", &search, &grep);
  std::printf("                 search for absent bytes: taprdr %.3f s, grep -c %.3f s\n", search, grep);
  std::fflush(stdout);
  std::filesystem::remove(base + ".TXT");
  std::filesystem::remove(base + ".MRG");
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = take_smoke_flag(argc, argv);
  std::vector<unsigned long long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = smoke ? std::vector<unsigned long long>{1000000ull}
                               : std::vector<unsigned long long>{10000000ull, 100000000ull, 1000000000ull};
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/taprdr-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string dir = pattern;
  hosted::machine_reset(true);
  select_screen_buffer(0x0008);
  viewer::set_viewer_defaults();
  const char* viewer = std::getenv("TAPRDR");
  std::filesystem::copy_file(viewer != nullptr && viewer[0] != '\0' ? viewer : TAPRDR_EXE, dir + "/taprdr");
  for (unsigned long long bytes : sizes)
    for (const char* kind : {"text", "binary"}) bench_one(dir, kind, bytes);
  std::filesystem::remove_all(dir);
  return 0;
}
