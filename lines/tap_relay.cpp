// The tap's relay thread and the copies it makes for the program.
#include "lines/tap_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "pc/machine.h"
#include "lines/fd_backend.h"
#include "lines/quiet_thread.h"
#include "lines/pty_backend.h"
#include "lines/tty_settings.h"

namespace hosted {
namespace {

// How often the application's settings are read while it holds the link.
constexpr uint64_t SETTINGS_EVERY_US = 10'000;
// A link nobody holds is looked at this often besides the open events.
constexpr uint64_t LOOK_AGAIN_US = 200'000;
// The line's bytes waiting for an application that does not read: a second
// of line time at the application's rate, and never less than this. Past
// it the line is still read (the line port hears everything, and the device
// is never held back), and what the application does not take is dropped
// for it alone, counted.
constexpr size_t TO_APP_LIMIT = 64 * 1024;

size_t to_app_cap(uint32_t rate) {
  // Seven bits a character is the shortest frame (5N1 with one stop bit).
  return std::max<size_t>(TO_APP_LIMIT, rate / 7 + 1);
}
// The application is read while the line has less than this to write.
constexpr size_t LINE_BACKLOG = 64 * 1024;
// Each copy holds this much for the program: seconds of line time at any
// rate a serial line runs.
constexpr size_t COPY_LIMIT = 1 << 20;
// Typed bytes waiting for the relay.
constexpr size_t INJECT_LIMIT = 4096;
// Read times kept per copy; past this a read joins the one before it (and
// its bytes count as read a little earlier than they were).
constexpr size_t MARK_LIMIT = 4096;

void signal_fd(int fd) {
  uint64_t one = 1;
  ssize_t n = write(fd, &one, sizeof one);
  (void)n;
}

void drain_fd(int fd) {
  uint8_t buf[4096];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace

TapRelay::TapRelay(const TapParts& parts, std::unique_ptr<LineBackend> line)
    : parts_(parts), line_(std::move(line)), to_app_(TO_APP_LIMIT), copies_{OutputQueue(COPY_LIMIT), OutputQueue(COPY_LIMIT)} {
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  news_[0] = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  news_[1] = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  settings_.rate = parts.rate;
  settings_.data_bits = parts.data_bits;
  settings_.parity = parts.parity;
  settings_.stop_bits = parts.stop_bits ? parts.stop_bits : 1;
}

TapRelay::~TapRelay() {
  stop();
  for (int fd : {wake_, news_[0], news_[1]})
    if (fd >= 0) close(fd);
}

void TapRelay::start() {
  if (thread_.joinable() || master_ >= 0) return;
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char name[PATH_MAX];
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
    own_failure_ = "cannot make a pseudo-terminal: " + errno_text(errno);
    if (master_ >= 0) close(master_);
    master_ = -1;
    return;
  }
  slave_ = name;
  // Raw and at the starting rate before anyone can open it. Opening and
  // closing it leaves the master hung up until the application opens it.
  int s = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (s >= 0) {
    tty_make_raw(s);
    tty_apply(s, settings_);
    close(s);
  }
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ >= 0 && inotify_add_watch(watch_, slave_.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    close(watch_);
    watch_ = -1;
  }
  std::string why;
  published_ = publish_pty_link(parts_.link, slave_, why);
  if (!published_) own_failure_ = why + "; the application's side is " + slave_;
  stopping_ = false;
  thread_ = quiet_thread([this] { run(); });
}

void TapRelay::stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    signal_fd(wake_);
    thread_.join();
  }
  if (published_) {
    char target[PATH_MAX];
    ssize_t n = readlink(parts_.link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == slave_) unlink(parts_.link.c_str());
    published_ = false;
  }
  if (watch_ >= 0) close(watch_);
  if (master_ >= 0) close(master_);
  watch_ = master_ = -1;
}

// ---- the relay's thread ----

void TapRelay::run() {
  use_own_clock_on_this_thread();
  {
    std::lock_guard<std::mutex> lock(line_mu_);
    line_->attach(this);
    line_->start();
    check_settings();
    set_line_outputs();
    watch_health();
  }
  look_for_app(now_us());
  std::vector<pollfd> fds;
  while (!stopping_) {
    uint64_t now = now_us();
    fds.clear();
    fds.push_back({wake_, POLLIN, 0});
    short app_events = 0;
    if (held_) {
      if (line_->output_pending() < LINE_BACKLOG) app_events |= POLLIN;
      if (app_blocked_) app_events |= POLLOUT;
      fds.push_back({master_, app_events, 0});
    } else {
      fds.push_back({watch_, POLLIN, 0});
    }
    size_t first_line = fds.size();
    uint64_t due;
    {
      std::lock_guard<std::mutex> lock(line_mu_);
      line_->add_fds(fds);
      due = std::min(line_->next_due_us(), held_ ? settings_at_ : look_at_);
    }
    int timeout = due == NEVER ? 1000 : due <= now ? 0 : static_cast<int>(std::min<uint64_t>((due - now + 999) / 1000, 1000));
    ::poll(fds.data(), fds.size(), timeout);
    now = now_us();
    if (fds[0].revents & POLLIN) {
      drain_fd(wake_);
      take_injected();
      take_program_lines();
    }
    if (held_) {
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) read_app();
    } else if ((fds[1].revents & POLLIN) || now >= look_at_) {
      if (watch_ >= 0) drain_fd(watch_);
      look_for_app(now);
    }
    {
      std::lock_guard<std::mutex> lock(line_mu_);
      line_->service(fds.data() + first_line, fds.size() - first_line, now);
      if (held_ && now >= settings_at_) {
        settings_at_ = now + SETTINGS_EVERY_US;
        check_settings();
      }
      watch_health();
    }
    flush_app();
    if (app_lost_) {
      app_lost_ = false;
      if (held_) app_gone();
    }
  }
  std::lock_guard<std::mutex> lock(line_mu_);
  line_->stop();
}

// Whether an application holds the link now: the master stops reporting a
// hang-up once the slave is open. Its settings are read either way (a
// program that set them and went, such as stty).
void TapRelay::look_for_app(uint64_t now) {
  look_at_ = next_on_grid(now, LOOK_AGAIN_US);
  if (master_ < 0) return;
  pollfd p{master_, POLLIN, 0};
  ::poll(&p, 1, 0);
  if (p.revents & POLLIN) read_app();  // what it wrote before it went
  bool holds = !(p.revents & POLLHUP);
  std::lock_guard<std::mutex> lock(line_mu_);
  check_settings();
  if (holds == held_) return;
  held_ = holds;
  settings_at_ = now + SETTINGS_EVERY_US;
  set_line_outputs();
  std::lock_guard<std::mutex> shared(mu_);
  app_holds_ = held_;
  tell(TAP_APP_SIDE);
  tell(TAP_LINE_SIDE);
}

// The application closed the link: what the line sent it is dropped, as on
// a cable nobody listens to, and its lines go down.
void TapRelay::app_gone() {
  held_ = false;
  app_blocked_ = false;
  to_app_.clear();
  {
    std::lock_guard<std::mutex> lock(line_mu_);
    check_settings();
    set_line_outputs();
  }
  look_at_ = next_on_grid(now_us(), LOOK_AGAIN_US);
  std::lock_guard<std::mutex> shared(mu_);
  app_holds_ = false;
  tell(TAP_APP_SIDE);
  tell(TAP_LINE_SIDE);
}

void TapRelay::read_app() {
  uint8_t buf[4096];
  for (;;) {
    size_t pending;
    {
      std::lock_guard<std::mutex> lock(line_mu_);
      pending = line_->output_pending();
    }
    if (pending >= LINE_BACKLOG) return;
    ssize_t n = read(master_, buf, std::min(sizeof buf, LINE_BACKLOG - pending));
    if (n > 0) {
      {
        std::lock_guard<std::mutex> lock(line_mu_);
        for (ssize_t i = 0; i < n; ++i) line_->transmit(buf[i]);
        // Written now, not at the line's next round.
        line_->service(nullptr, 0, now_us());
      }
      copy(TAP_APP_SIDE, buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (held_) app_gone();  // EIO: the last holder closed it
    return;
  }
}

void TapRelay::flush_app() {
  if (!held_ || to_app_.empty()) return;
  OutputQueue::Flow f = to_app_.write_to(master_);
  app_blocked_ = f == OutputQueue::Flow::blocked;
  // Seen to by the loop: this may run inside the line backend's service.
  if (f == OutputQueue::Flow::closed) app_lost_ = true;
}

// The pseudo-terminal's rate and stop bits with the format the line keeps;
// the line gets them when they changed. Called with the line's lock held.
void TapRelay::check_settings() {
  LineSettings s = settings_;
  if (master_ >= 0) {
    LineSettings app;
    if (tty_read_back(master_, app) == 0 && app.rate != 0) {
      s.rate = app.rate;
      s.stop_bits = parts_.stop_bits ? parts_.stop_bits : app.stop_bits;
      s.rtscts = app.rtscts;
    }
  }
  s.data_bits = parts_.data_bits;
  s.parity = parts_.parity;
  s.break_on = program_break_;
  if (applied_once_ && s == applied_) return;
  applied_ = s;
  applied_once_ = true;
  to_app_.set_cap(to_app_cap(s.rate));
  line_->apply_settings(s);
  std::lock_guard<std::mutex> shared(mu_);
  settings_ = s;
  tell(TAP_LINE_SIDE);
  tell(TAP_APP_SIDE);
}

// The line backend's health, handed to the program's side when it changed.
// Called with the line's lock held.
void TapRelay::watch_health() {
  const LineHealth& h = line_->health();
  if (h.kind() == seen_kind_ && h.why() == seen_why_) return;
  seen_kind_ = h.kind();
  seen_why_ = h.why();
  std::lock_guard<std::mutex> shared(mu_);
  health_ = seen_kind_;
  // Both ports say it of the line, which is what is missing, not the link.
  why_ = seen_why_.empty() ? seen_why_ : parts_.line + ": " + seen_why_;
  tell(TAP_LINE_SIDE);
  tell(TAP_APP_SIDE);
}

// Called with the line's lock held.
void TapRelay::set_line_outputs() {
  line_->set_modem_outputs(held_ && !parts_.dtr_low && program_dtr_, held_ && !parts_.rts_low && program_rts_);
}

// The DTR, RTS and break the program's UARTs drive, onto the line when they
// changed.
void TapRelay::take_program_lines() {
  bool dtr, rts, brk;
  {
    std::lock_guard<std::mutex> shared(mu_);
    dtr = program_[TAP_LINE_SIDE].dtr && program_[TAP_APP_SIDE].dtr;
    rts = program_[TAP_LINE_SIDE].rts && program_[TAP_APP_SIDE].rts;
    brk = program_[TAP_LINE_SIDE].break_on || program_[TAP_APP_SIDE].break_on;
  }
  if (dtr == program_dtr_ && rts == program_rts_ && brk == program_break_) return;
  bool outputs = dtr != program_dtr_ || rts != program_rts_;
  program_dtr_ = dtr;
  program_rts_ = rts;
  program_break_ = brk;
  std::lock_guard<std::mutex> lock(line_mu_);
  if (outputs) set_line_outputs();
  check_settings();
}

// Typed bytes from the program, sent as the other end of their side would.
void TapRelay::take_injected() {
  std::vector<uint8_t> to_app, to_line;
  {
    std::lock_guard<std::mutex> shared(mu_);
    to_app.swap(injected_[TAP_LINE_SIDE]);
    to_line.swap(injected_[TAP_APP_SIDE]);
  }
  if (!to_line.empty()) {
    {
      std::lock_guard<std::mutex> lock(line_mu_);
      for (uint8_t b : to_line) line_->transmit(b);
      line_->service(nullptr, 0, now_us());
    }
    copy(TAP_APP_SIDE, to_line.data(), to_line.size());
  }
  if (!to_app.empty()) {
    if (held_) to_app_.put(to_app.data(), to_app.size());
    copy(TAP_LINE_SIDE, to_app.data(), to_app.size());
  }
}

void TapRelay::copy(TapSide side, const uint8_t* bytes, size_t n) {
  uint64_t at = now_us() * 1000;
  std::lock_guard<std::mutex> shared(mu_);
  size_t kept = copies_[side].put(bytes, n);
  if (kept > 0) {
    copied_[side] += kept;
    std::deque<ReadMark>& marks = marks_[side];
    if (marks.size() >= MARK_LIMIT) marks.back().end = copied_[side];
    else marks.push_back({copied_[side], at});
  }
  tell(side);
}

// Wakes the program's side once until it has looked. Called with mu_ held.
void TapRelay::tell(TapSide side) {
  if (told_[side]) return;
  told_[side] = true;
  signal_fd(news_[side]);
}

void TapRelay::line_received(const uint8_t* bytes, size_t n) {
  if (held_) {
    size_t taken = to_app_.put(bytes, n);
    if (taken < n) {
      std::lock_guard<std::mutex> shared(mu_);
      app_dropped_ += n - taken;
      tell(TAP_LINE_SIDE);
    }
  }
  copy(TAP_LINE_SIDE, bytes, n);
  // Handed on at once, before the line is read further.
  flush_app();
}

// The line is read whatever the application does.
size_t TapRelay::line_room() const { return SIZE_MAX; }

// Called by the line backend, its lock held.
void TapRelay::line_modem_changed() {
  ModemInputs in = line_->modem_inputs();
  std::lock_guard<std::mutex> shared(mu_);
  line_inputs_ = in;
  tell(TAP_LINE_SIDE);
}

// ---- the program's side ----

size_t TapRelay::take_copy(TapSide side, uint8_t* out, size_t most, uint64_t* arrived_ns) {
  std::lock_guard<std::mutex> shared(mu_);
  if (told_[side]) {
    drain_fd(news_[side]);
    told_[side] = false;
  }
  std::deque<ReadMark>& marks = marks_[side];
  if (marks.empty()) return 0;
  // One read at a time, so that all bytes taken share its time.
  size_t n = copies_[side].take(out, std::min<uint64_t>(most, marks.front().end - taken_[side]));
  taken_[side] += n;
  *arrived_ns = marks.front().at_ns;
  if (taken_[side] == marks.front().end) marks.pop_front();
  return n;
}

TapSnapshot TapRelay::snapshot(TapSide side) const {
  std::lock_guard<std::mutex> shared(mu_);
  TapSnapshot s;
  s.line_inputs = line_inputs_;
  s.app_holds = app_holds_;
  s.settings = settings_;
  s.copies_lost = copies_[side].dropped();
  s.app_dropped = app_dropped_;
  s.health = health_;
  s.why = why_;
  return s;
}

void TapRelay::program_lines(TapSide side, bool dtr, bool rts, bool break_on) {
  {
    std::lock_guard<std::mutex> shared(mu_);
    ProgramLines& p = program_[side];
    if (p.dtr == dtr && p.rts == rts && p.break_on == break_on) return;
    p = ProgramLines{dtr, rts, break_on};
  }
  signal_fd(wake_);
}

void TapRelay::inject(TapSide side, uint8_t byte) {
  {
    std::lock_guard<std::mutex> shared(mu_);
    if (injected_[side].size() >= INJECT_LIMIT) return;
    injected_[side].push_back(byte);
  }
  signal_fd(wake_);
}

std::string TapRelay::report() const {
  std::string r;
  {
    std::lock_guard<std::mutex> lock(line_mu_);
    r = line_->report();
  }
  std::lock_guard<std::mutex> shared(mu_);
  add_report_part(r, own_failure_);
  return r;
}

}  // namespace hosted
