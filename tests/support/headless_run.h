// The real monitor run unattended for tests and benchmarks: started in its
// own session with standard input and output closed and standard error in a
// file, as a service manager or a script would start it.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace testing_support {

class HeadlessRun {
 public:
  // Runs program with args in dir; standard error goes to dir/stderr.log.
  HeadlessRun(const std::string& program, const std::string& dir, const std::vector<std::string>& args);
  // Kills the process if it still runs.
  ~HeadlessRun();
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const;
  // Waits up to seconds for the end; the exit status (or 128 + the signal
  // that ended it) in status. False when it still runs.
  bool wait_exit(double seconds, int& status);
  bool running();
  // What it wrote to standard error so far.
  std::string errors() const;

 private:
  std::string dir_;
  ScratchDir own_files_;  // the settings file of the build's own monitor
  pid_t pid_ = -1;
  int status_ = -1;
};

// Waits up to seconds for cond, checking every few milliseconds.
bool wait_for(double seconds, const std::function<bool()>& cond);

}  // namespace testing_support
