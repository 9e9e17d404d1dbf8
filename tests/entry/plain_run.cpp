// A program run without a terminal, with a deadline.
#include "tests/entry/plain_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/own_files.h"
#include "tests/support/scratch_dir.h"

namespace entry_test {

// Forks, points the child's standard streams at /dev/null and two scratch files, and executes the
// program, while the parent polls until it ends or the deadline passes. The output files are read
// only after the child has been reaped, so a killed program's partial output is returned too.
PlainRun run_plain(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& env, int deadline_ms) {
  testing_support::ScratchDir files;
  std::string out_name = files.file("out"), err_name = files.file("err");
  std::vector<std::string> all = testing_support::with_own_settings(path, args, files.path());
  PlainRun r;
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setsid();  // no controlling terminal
    // This happens before execv, so a relative program path is looked up from cwd.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // putenv keeps the pointer itself, so the strings must live until execv.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's shadow memory needs far more address space
    struct rlimit cap {1ul << 30, 1ul << 30};
    setrlimit(RLIMIT_AS, &cap);
#endif
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    // Reached only if execv fails; _exit skips the exit handlers and stream buffers inherited from
    // the parent.
    _exit(127);
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  int st = 0;
  for (;;) {
    pid_t done = waitpid(pid, &st, WNOHANG);
    if (done == pid) {
      r.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      // Waits without WNOHANG, since SIGKILL cannot be caught, and leaves no zombie.
      waitpid(pid, &st, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A program ended by a signal counts as finished but keeps the default status.
  if (r.finished && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  auto text = [](const std::string& name) {
    std::vector<uint8_t> b = testing_support::read_bytes(name);
    return std::string(b.begin(), b.end());
  };
  r.out = text(out_name);
  r.err = text(err_name);
  return r;
}

}  // namespace entry_test
