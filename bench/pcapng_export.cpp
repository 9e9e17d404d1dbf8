// The viewer's export to pcapng against `cat` of the same files, in one run:
// a merged capture of four ports with its tag file and time file (bursts of
// 1 to 256 bytes of one port, a time record every burst that follows a gap
// and every 100 ms, as the monitor writes them), page-cached. Figures for
// each program: wall time (best of three), and peak resident memory (the
// kernel's high-water mark of the process, from wait4).
//   bench_pcapng_export [BYTES]     (default 1000000000, 1 GB)
//   bench_pcapng_export --smoke     (16 MB: a quick look that it runs)
// cat reads the three files to /dev/null, and again into a file; the
// export writes its pcapng file beside them (or to /dev/null), removed
// after each run. TAPRDR=PATH measures that viewer
// in place of the one built beside this bench. The files live in a
// temporary directory under $TMPDIR (else /tmp), removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Ran {
  double seconds = 0;
  long peak_kb = 0;
  int status = -1;
};

// Runs args with standard output to out (a path); its time and peak memory.
Ran run(const std::vector<std::string>& args, const char* out) {
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  Ran r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.peak_kb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The capture, its tag file and its time file, written in blocks.
void make_files(const std::string& base, uint64_t bytes) {
  std::FILE* data = std::fopen((base + ".TXT").c_str(), "wb");
  std::FILE* tags = std::fopen((base + ".MRG").c_str(), "wb");
  std::FILE* times = std::fopen((base + ".TIM").c_str(), "wb");
  std::fprintf(times, "# capture %s.TXT, bench 0, started 2027-01-01T00:00:00.000000Z\n", base.c_str());
  std::mt19937_64 rng(25);
  std::vector<char> block(1 << 20), tag(1 << 20);
  uint64_t at = 0, now_us = 1798761600000000, last_record_us = 0;
  while (at < bytes) {
    size_t fill = 0;
    while (fill < block.size() && at + fill < bytes) {
      uint64_t r = rng();
      size_t run = 1 + (r & 0xFF);
      if (run > block.size() - fill) run = block.size() - fill;
      if (run > bytes - at - fill) run = static_cast<size_t>(bytes - at - fill);
      char port = static_cast<char>('0' + ((r >> 8) & 3));
      bool gap = ((r >> 10) & 7) == 0;
      now_us += gap ? 5000 + ((r >> 13) & 0xFFFF) : run * 87;  // 87 us a byte at 115200
      if (gap || now_us - last_record_us >= 100000) {
        std::fprintf(times, "%llu %llu.%06llu\n", static_cast<unsigned long long>(at + fill),
                     static_cast<unsigned long long>(now_us / 1000000),
                     static_cast<unsigned long long>(now_us % 1000000));
        last_record_us = now_us;
      }
      for (size_t i = 0; i < run; ++i) block[fill + i] = static_cast<char>(r >> (16 + i % 48));
      std::memset(tag.data() + fill, port, run);
      fill += run;
    }
    std::fwrite(block.data(), 1, fill, data);
    std::fwrite(tag.data(), 1, fill, tags);
    at += fill;
  }
  std::fclose(data);
  std::fclose(tags);
  std::fclose(times);
}

Ran best_of_three(const std::vector<std::string>& args, const char* out, const std::string& remove) {
  Ran best;
  for (int i = 0; i < 3; ++i) {
    Ran r = run(args, out);
    if (!remove.empty()) fs::remove(remove);
    if (i == 0 || r.seconds < best.seconds) best.seconds = r.seconds;
    if (r.peak_kb > best.peak_kb) best.peak_kb = r.peak_kb;
    best.status = r.status;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t bytes = 1000000000;
  if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0) bytes = 16000000;
  else if (argc > 1) bytes = std::strtoull(argv[1], nullptr, 10);
  if (bytes == 0) {
    std::fprintf(stderr, "usage: bench_pcapng_export [BYTES | --smoke]\n");
    return 2;
  }
  const char* env = std::getenv("TAPRDR");
  std::string taprdr = env ? env : (fs::path(argv[0]).parent_path() / "taprdr").string();
  std::string dir = (fs::temp_directory_path() / "bench-pcapng-XXXXXX").string();
  if (!mkdtemp(dir.data())) return 1;
  std::string base = dir + "/ALL";
  make_files(base, bytes);
  uint64_t total = fs::file_size(base + ".TXT") + fs::file_size(base + ".MRG") + fs::file_size(base + ".TIM");
  // Both read page-cached files: one pass of cat first brings them in.
  run({"cat", base + ".TXT", base + ".MRG", base + ".TIM"}, "/dev/null");

  Ran cat = best_of_three({"cat", base + ".TXT", base + ".MRG", base + ".TIM"}, "/dev/null", "");
  std::string out = dir + "/out.pcapng";
  // cat writing what it reads into a file, as the export writes its own.
  std::string copy = dir + "/copy";
  Ran cat_file = best_of_three({"cat", base + ".TXT", base + ".MRG", base + ".TIM"}, copy.c_str(), copy);
  Ran exported = best_of_three({taprdr, "--pcapng", out, base + ".TXT"}, "/dev/null", out);
  Ran to_null = best_of_three({taprdr, "--pcapng", "-", base + ".TXT"}, "/dev/null", "");

  std::printf("export of a merged capture of %llu bytes with its tag and time files (%llu bytes in all)\n",
              static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(total));
  std::printf("%-34s %10s %10s %12s\n", "", "seconds", "x cat", "peak memory");
  std::printf("%-34s %10.3f %10.2f %9ld kB\n", "cat of the three files", cat.seconds, 1.0, cat.peak_kb);
  std::printf("%-34s %10.3f %10.2f %9ld kB\n", "cat of the three files > a file", cat_file.seconds,
              cat_file.seconds / cat.seconds, cat_file.peak_kb);
  std::printf("%-34s %10.3f %10.2f %9ld kB%s\n", "taprdr --pcapng OUT (a file)", exported.seconds,
              exported.seconds / cat.seconds, exported.peak_kb, exported.status ? "  FAILED" : "");
  std::printf("%-34s %10.3f %10.2f %9ld kB%s\n", "taprdr --pcapng - (to /dev/null)", to_null.seconds,
              to_null.seconds / cat.seconds, to_null.peak_kb, to_null.status ? "  FAILED" : "");
  fs::remove_all(dir);
  return exported.status || to_null.status;
}
