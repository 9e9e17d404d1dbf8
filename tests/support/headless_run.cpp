// Starting the monitor without a terminal, in a session of its own.
#include "tests/support/headless_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/line_peer.h"
#include "tests/support/own_files.h"

// Spawns a program detached from any terminal and follows it by polling. pid_ carries the state:
// positive while the process has not been reaped, -1 afterwards, when status_ keeps the result for
// later calls.
extern char** environ;

namespace testing_support {

HeadlessRun::HeadlessRun(const std::string& program, const std::string& dir, const std::vector<std::string>& args)
    : dir_(dir) {
  std::vector<std::string> all{program};
  std::vector<std::string> own = with_own_settings(program, args, own_files_.path());
  all.insert(all.end(), own.begin(), own.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of all, which must stay unchanged until the spawn; the null
  // entry ends the list.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in order, so stderr.log is created in dir, and a relative program path is
  // looked up there too.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addclose(&actions, 0);
  posix_spawn_file_actions_addclose(&actions, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "stderr.log", O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  int r = posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number directly.
  if (r != 0) throw std::runtime_error("cannot start " + program);
}

HeadlessRun::~HeadlessRun() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

void HeadlessRun::signal(int sig) const {
  if (pid_ > 0) ::kill(pid_, sig);
}

bool HeadlessRun::wait_exit(double seconds, int& status) {
  if (pid_ <= 0) {
    status = status_;
    return true;
  }
  double end = monotonic_seconds() + seconds;
  for (;;) {
    int raw = 0;
    pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      // Clearing the pid keeps signal() and the destructor from hitting another process that has
      // been given the same number.
      pid_ = -1;
      // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
      status_ = status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return true;
    }
    // The time is checked after the process, so even a wait of 0 seconds looks once; running()
    // relies on this.
    if (monotonic_seconds() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Asking also reaps a process that has ended; its status stays available through wait_exit().
bool HeadlessRun::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  return !wait_exit(0, status);
}

std::string HeadlessRun::errors() const {
  std::ifstream in(dir_ + "/stderr.log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// cond is called at least once, and a slow cond can stretch the wait past seconds.
bool wait_for(double seconds, const std::function<bool()>& cond) {
  double end = monotonic_seconds() + seconds;
  for (;;) {
    if (cond()) return true;
    if (monotonic_seconds() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace testing_support
