// An unattended run on the hosted PC: the console shows nothing and reads no
// keys, the capture sets are named in the log directory after the UTC time
// they began, and the rotation clock and SIGHUP say when a set ends.
#include "service/unattended.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "service/command_line.h"
#include "terminal/console_state.h"
#include "pc/machine.h"
#include "lines/fd_backend.h"
#include "terminal/video_choice.h"
#include "pc/wall_clock.h"
#include "platform/process.h"
#include "platform/unattended.h"

namespace hosted {
namespace {

constexpr int RECORDS = 5;
constexpr int MERGED = 4;

struct CaptureSets {
  std::string paths[RECORDS];
  uint64_t due_us = NEVER;  // machine clock
};

CaptureSets& sets() {
  static CaptureSets* s = new CaptureSets;
  return *s;
}

volatile std::sig_atomic_t new_set_asked = 0;

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// The files of one set: each port's capture and time file, the merged
// capture with its tag and time files.
bool set_is_free(const std::string& prefix, const std::string& stamp, int port_count) {
  for (int k = 0; k < RECORDS; ++k) {
    if (k < MERGED && k >= port_count) continue;
    std::string base = prefix + (k == MERGED ? "ALL" : "COM" + std::to_string(k + 1)) + "-" + stamp;
    for (const char* ext : {".TXT", ".TIM", ".MRG"})
      if (exists(base + ext)) return false;
  }
  return true;
}

}  // namespace

bool unattended_prepare(const char* log_dir, std::string& error) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
  ConsoleState& c = console();
  c.state = VideoState{MODE_COLOUR_TEXT, ADAPTER_VGA};
  c.owns_terminal = false;
  std::string dir = log_dir && *log_dir ? log_dir : ".";
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    error = dir + ": cannot be created: " + errno_text(errno);
    return false;
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = dir + ": not a directory";
    return false;
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    error = dir + ": cannot write there: " + errno_text(errno);
    return false;
  }
  return true;
}

void note_new_set_signal() {
  new_set_asked = 1;
  wake_idle_wait();  // the loop starts the new set now, not after a quiet wait
}

}  // namespace hosted

int unattended() { return hosted::command_line().headless ? 1 : 0; }

int unattended_captures() {
  const hosted::CommandLine& cl = hosted::command_line();
  return cl.pcap.extcap == hosted::ExtcapCall::capture && cl.log_dir.empty() ? 0 : 1;
}

int capture_set_begin(int port_count) {
  using namespace hosted;
  CaptureSets& s = sets();
  new_set_asked = 0;
  uint64_t every = command_line().rotate_seconds;
  s.due_us = every ? now_us() + every * 1000000u : NEVER;
  if (s.due_us != NEVER) wake_at_us(s.due_us);
  const std::string& dir = command_line().log_dir;
  std::string prefix = dir.empty() ? "" : dir + (dir.back() == '/' ? "" : "/");
  std::string stamp = utc_stamp(wall_clock_us());
  std::string chosen;
  // Two sets begun within one second (a size limit reached quickly, two
  // SIGHUPs) get "-2", "-3", ... after the time: nothing is overwritten.
  for (int n = 1; n <= 1000 && chosen.empty(); ++n) {
    std::string candidate = n == 1 ? stamp : stamp + "-" + std::to_string(n);
    if (set_is_free(prefix, candidate, port_count)) chosen = candidate;
  }
  for (int k = 0; k < RECORDS; ++k) {
    bool used = !chosen.empty() && (k == MERGED || k < port_count);
    s.paths[k] = used ? prefix + (k == MERGED ? "ALL" : "COM" + std::to_string(k + 1)) + "-" + chosen + ".TXT" : "";
  }
  return chosen.empty() ? 0 : 1;
}

const char* capture_set_path(int k) { return k >= 0 && k < hosted::RECORDS ? hosted::sets().paths[k].c_str() : ""; }

unsigned long long capture_set_limit() { return hosted::command_line().rotate_bytes; }

int capture_set_due() { return hosted::new_set_asked || hosted::io_time_us() >= hosted::sets().due_us ? 1 : 0; }

void capture_set_due_in(unsigned seconds) {
  hosted::sets().due_us = hosted::now_us() + uint64_t{seconds} * 1000000u;
  hosted::wake_at_us(hosted::sets().due_us);
}

void log_line(const char* text) {
  // Wireshark shows whatever an extcap program writes on standard error as
  // an error when the capture stops: a run for it keeps its log to itself.
  if (hosted::command_line().pcap.extcap == hosted::ExtcapCall::capture) return;
  std::string line = hosted::utc_text(hosted::wall_clock_us()) + " " + text;
  print_error_line(line.c_str());
}
