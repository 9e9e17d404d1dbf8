// The pseudo-terminal line. A program holding the slave side is what a
// cable to a live peer is: CTS, DSR and CD are on while it is held. Linux
// tells whether anyone holds it by the master reporting hang-up; a master in
// that state reports it at every poll (the hang-up is level-triggered), so
// it is then left out of the poll set, and the wait is on the slave's node
// being opened instead (inotify): a program that opens the link and writes
// is heard at once. Where the node cannot be watched, the master is looked
// at again every 200 ms.
#include "lines/pty_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "pc/machine.h"
#include "lines/fd_backend.h"
#include "lines/tty_settings.h"

namespace hosted {
namespace {

constexpr uint64_t LOOK_AGAIN_US = 200'000;

class PtyBackend final : public FdBackend {
 public:
  explicit PtyBackend(std::string link) : FdBackend("pty:" + link), link_(std::move(link)) {}
  ~PtyBackend() override { stop(); }

  void start() override;
  void stop() override;
  void add_fds(std::vector<pollfd>& fds) override;
  void service(const pollfd* fds, size_t n, uint64_t now) override;
  uint64_t next_due_us() const override { return fd_ >= 0 && !held_ && watch_fd_ < 0 ? look_at_ : output_due(); }
  void transmit(uint8_t byte) override;
  void apply_settings(const LineSettings& s) override;
  void set_modem_outputs(bool, bool) override {}

 private:
  void program_slave();
  void peer_changed(bool held, uint64_t now);
  void watch_slave();
  void close_watch();
  // Whether the master says a program holds the slave; reads what a
  // program that wrote and went left behind.
  bool held_now();

  std::string link_, slave_;
  bool published_ = false;
  bool held_ = false;
  uint64_t look_at_ = NEVER;
  int watch_fd_ = -1;  // inotify on the slave's node while nobody holds it, or -1
  LineSettings settings_{};
  bool have_settings_ = false;
};

void PtyBackend::start() {
  fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) {
    note_failure("cannot make a pseudo-terminal: " + errno_text(errno));
    health_.set(LineHealth::fault, "cannot make a pseudo-terminal");
    close_fd();
    return;
  }
  char name[PATH_MAX];
  if (ptsname_r(fd_, name, sizeof name) != 0) {
    note_failure("cannot name the pseudo-terminal: " + errno_text(errno));
    health_.set(LineHealth::fault, "cannot make a pseudo-terminal");
    close_fd();
    return;
  }
  slave_ = name;
  // Raw before anyone can open it: no newline translation, no echo.
  program_slave();
  std::string why;
  published_ = publish_pty_link(link_, slave_, why);
  if (!published_) {
    note_failure(why + "; the line is " + slave_);
    // The line works, but not where the wiring says.
    health_.set(LineHealth::fault, "name taken, use " + slave_);
  }
  watch_slave();
  // Opening and closing the slave above leaves the master hung up until a
  // program opens the slave.
  peer_changed(false, now_us());
}

void PtyBackend::watch_slave() {
  watch_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_fd_ >= 0 && inotify_add_watch(watch_fd_, slave_.c_str(), IN_OPEN) < 0) close_watch();
}

void PtyBackend::close_watch() {
  if (watch_fd_ >= 0) ::close(watch_fd_);
  watch_fd_ = -1;
}

bool PtyBackend::held_now() {
  pollfd p{fd_, POLLIN, 0};
  ::poll(&p, 1, 0);
  if (p.revents & POLLIN) pump_in();  // a program that wrote and went
  return !(p.revents & POLLHUP);
}

void PtyBackend::stop() {
  if (published_) {
    char target[PATH_MAX];
    ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == slave_) unlink(link_.c_str());
    published_ = false;
  }
  close_watch();
  close_fd();
  held_ = false;
}

void PtyBackend::program_slave() {
  int s = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (s < 0) return;
  tty_make_raw(s);
  if (have_settings_) tty_apply(s, settings_);
  close(s);
}

void PtyBackend::peer_changed(bool held, uint64_t now) {
  held_ = held;
  if (held) start_reading();
  else stop_reading();
  look_at_ = held ? NEVER : next_on_grid(now, LOOK_AGAIN_US);
  ModemInputs in;
  in.cts = in.dsr = in.cd = held;
  set_inputs(in);
  if (published_) health_.set(held ? LineHealth::working : LineHealth::waiting, held ? "" : "nobody holds it");
}

void PtyBackend::add_fds(std::vector<pollfd>& fds) {
  if (fd_ < 0) return;
  if (held_) add_fd(fds);
  else if (watch_fd_ >= 0) fds.push_back({watch_fd_, POLLIN, 0});
}

void PtyBackend::service(const pollfd* fds, size_t n, uint64_t now) {
  if (fd_ < 0) return;
  if (!held_) {
    if (watch_fd_ >= 0) {
      if (n == 0 || !(fds[0].revents & POLLIN)) return;
      // Opens of the node (our own setting of the slave among them): the
      // events only say that something opened it; the master says whether
      // a program holds it now.
      char events[1024];
      while (::read(watch_fd_, events, sizeof events) > 0) {
      }
    } else if (now < look_at_) {
      return;
    }
    if (held_now()) {
      peer_changed(true, now);
    } else if (watch_fd_ < 0) {
      look_at_ = next_on_grid(now, LOOK_AGAIN_US);
    }
    return;
  }
  short ev = n > 0 ? fds[0].revents : 0;
  // A read that fails (EIO) is the hang-up of a line left out of the wait.
  if (input_to_read(ev) && pump_in() == Flow::closed) ev |= POLLHUP;
  flush_output(ev);
  if (ev & (POLLHUP | POLLERR)) {
    pump_in();  // what the program wrote before it closed
    // Output nobody will read goes, as on a cable nobody listens to.
    drop_output();
    peer_changed(false, now);
  }
}

void PtyBackend::transmit(uint8_t byte) {
  // Nobody on the other side: the byte goes nowhere, as on an open cable.
  if (fd_ >= 0 && held_) queue_out(byte);
}

void PtyBackend::apply_settings(const LineSettings& s) {
  settings_ = s;
  have_settings_ = true;
  if (fd_ >= 0 && !slave_.empty()) program_slave();
}

bool slave_gone(const std::string& target) {
  int fd = open(target.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return false;
  }
  return errno == ENOENT || errno == EIO;
}

}  // namespace

bool publish_pty_link(const std::string& link, const std::string& target, std::string& why) {
  struct stat st;
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      why = "cannot publish " + link + ": a file of that name exists and was left alone";
      return false;
    }
    char old[PATH_MAX];
    ssize_t n = readlink(link.c_str(), old, sizeof old - 1);
    std::string old_target = n > 0 ? std::string(old, static_cast<size_t>(n)) : std::string();
    if (old_target.rfind("/dev/pts/", 0) != 0 || !slave_gone(old_target)) {
      why = "cannot publish " + link + ": a link of that name (to " + old_target + ") is in use and was left alone";
      return false;
    }
    unlink(link.c_str());
  }
  if (symlink(target.c_str(), link.c_str()) != 0) {
    why = "cannot publish " + link + ": " + errno_text(errno);
    return false;
  }
  return true;
}

std::unique_ptr<LineBackend> make_pty_backend(const std::string& link_name) {
  return std::make_unique<PtyBackend>(link_name);
}

}  // namespace hosted
