// What the benchmarks measure of the programs they run and the peers that
// feed them: CPU time and wake-ups of a process, its children's ends, and
// the bytes jpnevulator printed.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// CPU time of every thread of a process (ns) and its context switches, the
// wake-ups of a process that sleeps between events.
struct Usage {
  double cpu_ns = 0;
  long switches = 0;
};
Usage usage_of(pid_t pid);

// Starts args (a program on the PATH and its arguments) with standard output
// and standard error appended to out.
pid_t spawn_logged(const std::vector<std::string>& args, const std::string& out);

// Waits for every child; true when each ended with status 0.
bool wait_children(std::vector<pid_t>& pids);
// True while any of the children has not ended (they are not reaped).
bool any_running(const std::vector<pid_t>& pids);

// Bytes jpnevulator printed: each line of its output names a tty or shows
// up to 16 bytes as hexadecimal pairs, then a tab and their text.
long hex_bytes_in(const std::string& out);

}  // namespace testing_support
