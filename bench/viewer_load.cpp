// Load benchmark of the viewer: the time to load a 100 MB merged capture with
// its tag file and draw the first screen, and the peak memory, beside
// `cat -v` over the same file in the same run. Text with CR LF line ends and
// random bytes, four ports each.
//   bench_viewer_load [BYTES]        (default 100000000)
// The files live in a temporary directory that is removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/screen.h"
#include "hosted/machine.h"
#include "viewer/line_store.h"
#include "viewer/viewer_config.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program with its standard output on /dev/null; its exit status.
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

double best_cat_time(const std::string& file) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (run_quietly({"cat", "-v", file}) != 0) return -1;
    double t = seconds_since(start);
    if (t < best) best = t;
  }
  return best;
}

struct LoadResult {
  double seconds;
  long long cells;
  long long lines;
  long peak_kb;
  long start_kb;
};

long current_rss_kb() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f != nullptr) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGE_SIZE) / 1024);
}

// One load in a child process of its own, so that its peak memory is its own.
LoadResult timed_load(const std::string& file) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    hosted::machine_reset(true);
    select_screen_buffer(0x0008);
    viewer::set_viewer_defaults();
    viewer::LineStore store;
    viewer::set_store_empty(&store);
    LoadResult r{};
    r.start_kb = current_rss_kb();
    auto start = std::chrono::steady_clock::now();
    viewer::load_capture(&store, file.c_str());
    viewer::draw_lines(&store);
    r.seconds = seconds_since(start);
    for (const viewer::TextLine* l = store.first_line; l != nullptr; l = l->next) {
      r.cells += l->used;
      ++r.lines;
    }
    if (write(fds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  LoadResult r{};
  if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r.seconds = -1;
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  r.peak_kb = usage.ru_maxrss;
  return r;
}

bool bench_one(const std::string& dir, const char* kind, unsigned long long bytes, double time_target) {
  std::string base = dir + "/" + kind;
  std::string gen = std::string(BUILD_DIR) + "/bench_viewer_gen";
  if (run_quietly({gen, kind, std::to_string(bytes), base}) != 0) {
    std::printf("%s: the generator failed\n", kind);
    return false;
  }
  std::string file = base + ".TXT";
  double cat = best_cat_time(file);
  LoadResult best{};
  best.seconds = 1e9;
  for (int i = 0; i < 3; ++i) {
    LoadResult r = timed_load(file);
    if (r.seconds >= 0 && r.seconds < best.seconds) best = r;
  }
  double per_cell = best.cells ? best.peak_kb * 1024.0 / static_cast<double>(best.cells) : 0;
  double grown = best.cells ? (best.peak_kb - best.start_kb) * 1024.0 / static_cast<double>(best.cells) : 0;
  double ratio = cat > 0 ? best.seconds / cat : 0;
  bool time_ok = ratio <= time_target;
  bool memory_ok = per_cell <= 2.5;
  std::printf("%-6s %llu bytes: load+draw %.3f s, cat -v %.3f s, ratio %.2f (target <= %.1f: %s)\n", kind, bytes,
              best.seconds, cat, ratio, time_target, time_ok ? "met" : "MISSED");
  std::printf("       %lld cells in %lld lines; peak RSS %.1f MB = %.2f bytes/cell (%.2f above the start)"
              " (target <= 2.5: %s)\n",
              best.cells, best.lines, best.peak_kb / 1024.0, per_cell, grown, memory_ok ? "met" : "MISSED");
  return time_ok && memory_ok;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000ull;
  char pattern[] = "/tmp/taprdr-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string dir = pattern;
  bool ok = bench_one(dir, "text", bytes, 2.0);
  ok = bench_one(dir, "binary", bytes, 1.0) && ok;
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
