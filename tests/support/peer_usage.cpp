/*
 * Starts peer programs, samples what they cost and collects their ends. A pid from spawn_logged
 * can be given to usage_of and any_running until wait_children reaps it; then its /proc entry is
 * gone, so usage has to be sampled before. The hexadecimal count stands apart and works on text
 * already in memory.
 */
#include "tests/support/peer_usage.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

Usage usage_of(pid_t pid) {
  Usage u;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream sched(task.path() / "schedstat");
    double ns = 0;
    if (sched >> ns) u.cpu_ns += ns;
    std::ifstream status(task.path() / "status");
    // Matches both the voluntary and the nonvoluntary counter, which are summed.
    for (std::string line; std::getline(status, line);)
      if (line.find("ctxt_switches:") != std::string::npos) u.switches += std::atol(line.c_str() + line.find(':') + 1);
  }
  return u;
}

bool wait_children(std::vector<pid_t>& pids) {
  bool ok = true;
  for (pid_t p : pids) {
    int status = 0;
    waitpid(p, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  pids.clear();
  return ok;
}

bool any_running(const std::vector<pid_t>& pids) {
  for (pid_t p : pids) {
    siginfo_t info{};
    // WNOWAIT leaves an ended child for wait_children; si_pid stays 0 while the child runs.
    if (waitid(P_PID, static_cast<id_t>(p), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) return true;
  }
  return false;
}

long hex_bytes_in(const std::string& out) {
  long n = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '/') continue;
    // Cut at the tab, or text such as "ab" would count as a byte.
    std::istringstream hex(line.substr(0, line.find('\t')));
    for (std::string pair; hex >> pair;)
      if (pair.size() == 2 && std::isxdigit(static_cast<unsigned char>(pair[0])) &&
          std::isxdigit(static_cast<unsigned char>(pair[1])))
        ++n;
  }
  return n;
}

pid_t spawn_logged(const std::vector<std::string>& args, const std::string& out) {
  pid_t pid = fork();
  if (pid == 0) {
    FILE* f = std::freopen(out.c_str(), "a", stdout);
    (void)f;
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached when execvp fails; 127 makes wait_children return false.
    _exit(127);
  }
  return pid;
}

}  // namespace testing_support
