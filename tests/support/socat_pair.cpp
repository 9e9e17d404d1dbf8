// Starting and ending the socat pair.
#include "tests/support/socat_pair.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace testing_support {

// Runs socat as a child process and ends it again. start() returns when both links exist or the
// deadline passes, without telling which.
void SocatPair::start() {
  pid_ = fork();
  if (pid_ == 0) {
    std::string a = "pty,raw,echo=0,link=" + dev_, b = "pty,raw,echo=0,link=" + far_;
    execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  struct stat st;
  while ((stat(dev_.c_str(), &st) != 0 || stat(far_.c_str(), &st) != 0) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void SocatPair::stop() {
  // Covers a failed fork (-1) and a second call, such as the destructor's after an explicit
  // stop().
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

}  // namespace testing_support
