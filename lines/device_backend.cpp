// The serial device line: raw termios with the UART's rate and format, DTR
// and RTS set on the device, its CTS, DSR, RI and CD read when the kernel
// reports a change (a waiting thread), or every 50 ms on a device whose
// driver cannot report changes; never on a device without them (a
// pseudo-terminal). A device that goes away drops the lines and is opened
// again every second; on its return the settings and DTR/RTS are applied
// again.
#include "lines/device_backend.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "pc/machine.h"
#include "lines/device_lock.h"
#include "lines/fd_backend.h"
#include "lines/modem_line_waiter.h"
#include "lines/parmrk_decode.h"
#include "lines/tty_settings.h"

namespace hosted {
namespace {

constexpr uint64_t MODEM_READ_US = 50'000;
// While a thread waits for changes the lines are read again at most this
// often, on a round that comes anyway: a change in the moment between two
// waits is seen then.
constexpr uint64_t MODEM_RECHECK_US = 1'000'000;

class DeviceBackend final : public FdBackend {
 public:
  explicit DeviceBackend(std::string path) : FdBackend(path), path_(std::move(path)) {
    health_.set(LineHealth::waiting, "opening");
  }
  ~DeviceBackend() override { stop(); }

  void start() override { try_open(now_us()); }
  void stop() override {
    waiter_.stop();
    lock_.release();
    close_fd();
    retry_at_ = NEVER;
  }
  void add_fds(std::vector<pollfd>& fds) override {
    if (fd_ < 0) return;
    add_fd(fds);
    if (waiter_.running()) fds.push_back(pollfd{waiter_.event_fd(), POLLIN, 0});
  }
  void service(const pollfd* fds, size_t n, uint64_t now) override;
  uint64_t next_due_us() const override { return fd_ >= 0 ? std::min(modem_at_, output_due()) : retry_at_; }
  void transmit(uint8_t byte) override {
    if (fd_ >= 0) queue_out(byte);
  }
  void apply_settings(const LineSettings& s) override;
  std::string settings_refusal(const LineSettings& s) override;
  void set_modem_outputs(bool dtr, bool rts) override;

 private:
  void deliver(const uint8_t* bytes, size_t n, uint64_t stamp_ns) override;
  void try_open(uint64_t now);
  void fail(const std::string& report, const std::string& words, int err);
  void lose(const std::string& why, uint64_t now);
  void read_modem_lines(uint64_t now);

  std::string path_;
  DeviceLock lock_;
  uint64_t retry_at_ = NEVER, modem_at_ = NEVER;
  LineSettings settings_{};
  bool have_settings_ = false, dtr_ = false, rts_ = false;
  bool has_modem_lines_ = true;
  bool unplugged_ = false;  // lost while in use, not back yet
  ModemLineWaiter waiter_;
  uint64_t recheck_at_ = NEVER;
  ParmrkState marks_;               // a receive-error mark cut by a read's end
  std::vector<MarkedByte> decoded_;  // one read's bytes, marks taken out
  uint32_t framing_seen_ = 0, parity_seen_ = 0;  // the driver's counts at the last look
};

// The kernel marks receive errors in the stream (tty_mark_errors): each
// becomes the line status an 8250 gives with its byte, so the driver sees a
// break or a parity error as it would on the PC.
void DeviceBackend::deliver(const uint8_t* bytes, size_t n, uint64_t stamp_ns) {
  decoded_.clear();
  parmrk_decode(marks_, bytes, n, decoded_);
  // The marks are alike for parity and framing errors; the driver's counts
  // tell them apart, looked at only for a read that holds one.
  uint8_t error_kind = LINE_PARITY;
  for (const MarkedByte& m : decoded_) {
    if (m.condition != LINE_PARITY) continue;
    uint32_t framing = 0, parity = 0;
    if (tty_error_counts(fd_, framing, parity) == 0) {
      error_kind = marked_error_kind(framing - framing_seen_, parity - parity_seen_);
      framing_seen_ = framing;
      parity_seen_ = parity;
    }
    break;
  }
  uint8_t run[4096];
  size_t in_run = 0;
  auto flush = [&] {
    if (in_run > 0) sink_->line_received_at(run, in_run, stamp_ns);
    in_run = 0;
  };
  for (const MarkedByte& m : decoded_) {
    if (m.condition == 0) {
      if (in_run == sizeof run) flush();
      run[in_run++] = m.byte;
      continue;
    }
    flush();
    sink_->line_condition(m.condition == LINE_PARITY ? error_kind : m.condition);
    if (!(m.condition & LINE_BREAK)) sink_->line_received_at(&m.byte, 1, stamp_ns);  // a break brings its own zero
  }
  flush();
}

// A device that went away while in use is shown as unplugged until it is
// back, rather than as any path that is not there.
void DeviceBackend::fail(const std::string& report, const std::string& words, int err) {
  note_failure(report);
  bool missing = err == ENOENT || err == ENODEV || err == ENXIO;
  if (!(unplugged_ && missing)) health_.set(LineHealth::down, words);
}

void DeviceBackend::try_open(uint64_t now) {
  retry_at_ = retry_due_us(now);
  int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    fail(open_failure_text(path_, err), open_failure_words(path_, err), err);
    return;
  }
  std::string why, words;
  if (!lock_.acquire(path_, fd, why, &words)) {
    close(fd);
    fail(why, words, EBUSY);
    return;
  }
  int e = tty_make_raw(fd);
  if (e == 0) e = tty_mark_errors(fd);
  marks_ = ParmrkState{};
  if (e == 0) tty_error_counts(fd, framing_seen_, parity_seen_);  // counts from here on
  if (e != 0) {
    close(fd);
    lock_.release();
    std::string text = e == ENOTTY ? "not a serial device" : "cannot set up: " + errno_text(e);
    fail(text, text, e);
    return;
  }
  fd_ = fd;
  start_reading();  // from the open on: what the device already sent is read now
  retry_at_ = NEVER;
  unplugged_ = false;
  health_.set(LineHealth::working);
  note_up();
  if (have_settings_) tty_apply(fd_, settings_);
  tty_set_modem(fd_, dtr_, rts_);
  has_modem_lines_ = true;
  read_modem_lines(now);
  if (fd_ >= 0 && has_modem_lines_ && waiter_.start(fd_)) {
    modem_at_ = NEVER;
    recheck_at_ = now + MODEM_RECHECK_US;
  }
}

void DeviceBackend::lose(const std::string& why, uint64_t now) {
  std::string hint = usb_adapter_hint(path_);
  note_lost(hint.empty() ? why : why + "; " + hint);
  unplugged_ = true;
  health_.set(LineHealth::down, "unplugged");
  waiter_.stop();
  lock_.release();
  close_fd();
  set_inputs({});
  retry_at_ = retry_due_us(now);
}

void DeviceBackend::read_modem_lines(uint64_t now) {
  if (waiter_.running()) recheck_at_ = now + MODEM_RECHECK_US;
  else modem_at_ = next_on_grid(now, MODEM_READ_US);
  if (!has_modem_lines_) return;
  ModemInputs in;
  int e = tty_get_modem(fd_, in);
  if (e == ENOTTY || e == EINVAL) {
    has_modem_lines_ = false;  // a device without them (a pseudo-terminal) shows them off
    modem_at_ = NEVER;
    in = {};
  } else if (e) {
    lose("modem lines unreadable: " + errno_text(e), now);
    return;
  }
  set_inputs(in);
}

void DeviceBackend::service(const pollfd* fds, size_t n, uint64_t now) {
  if (fd_ < 0) {
    if (now >= retry_at_) try_open(now);
    return;
  }
  short ev = n > 0 ? fds[0].revents : 0;
  if ((input_to_read(ev) || (ev & (POLLHUP | POLLERR))) && pump_in() == Flow::closed) return lose("the device went away", now);
  if (flush_output(ev) == Flow::closed || (ev & POLLNVAL)) return lose("the device went away", now);
  if (n > 1 && (fds[1].revents & POLLIN)) {
    switch (waiter_.take()) {
      case ModemLineWaiter::Event::unsupported:  // the driver cannot report changes: on the clock
        modem_at_ = next_on_grid(now, MODEM_READ_US);
        [[fallthrough]];
      case ModemLineWaiter::Event::changed:
      case ModemLineWaiter::Event::failed:  // a device gone fails its next read
        read_modem_lines(now);
        break;
      case ModemLineWaiter::Event::none:
        break;
    }
    if (fd_ < 0) return;
  }
  if (now >= modem_at_ || (waiter_.running() && now >= recheck_at_)) read_modem_lines(now);
}

void DeviceBackend::apply_settings(const LineSettings& s) {
  bool break_changed = !have_settings_ || s.break_on != settings_.break_on;
  settings_ = s;
  have_settings_ = true;
  if (fd_ < 0) return;
  tty_apply(fd_, s);
  if (break_changed) tty_set_break(fd_, s.break_on);
}

// A device may refuse a rate outright or round it to one it can make; a
// rate within 3% of the one asked still carries the characters.
std::string DeviceBackend::settings_refusal(const LineSettings& s) {
  if (fd_ < 0) return {};
  std::string why;
  LineSettings back;
  if (int e = tty_apply(fd_, s)) why = errno_text(e);
  else if (tty_read_back(fd_, back) == 0 && back.rate && (back.rate * 100ull < s.rate * 97ull || back.rate * 100ull > s.rate * 103ull))
    why = "the device gives " + std::to_string(back.rate);
  if (!why.empty() && have_settings_) tty_apply(fd_, settings_);
  return why;
}

void DeviceBackend::set_modem_outputs(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  if (fd_ >= 0) tty_set_modem(fd_, dtr, rts);
}

bool user_in_group(gid_t gid) {
  if (getegid() == gid) return true;
  std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)) + 1);
  int n = getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < n; ++i)
    if (groups[static_cast<size_t>(i)] == gid) return true;
  return false;
}

// The group that owns the device, by name where it has one; false when the
// device cannot be looked at.
bool owning_group(const std::string& path, std::string& name, gid_t& gid) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  gid = st.st_gid;
  group* g = getgrgid(st.st_gid);
  name = g ? g->gr_name : std::to_string(st.st_gid);
  return true;
}

}  // namespace

std::string open_failure_words(const std::string& path, int err) {
  std::string group;
  gid_t gid;
  switch (err) {
    case ENOENT: return "not found";
    case ENODEV:
    case ENXIO: return "no device there";
    case EBUSY: return busy_words(device_holder(path, 0));
    case EACCES:
    case EPERM:
      if (owning_group(path, group, gid)) return "permission denied (group " + group + ")";
      return "permission denied";
    default: break;
  }
  return "cannot open: " + errno_words(err);
}

std::string open_failure_text(const std::string& path, int err) {
  if (err == EBUSY) return busy_report(path, 0);
  std::string text = "cannot open: " + errno_text(err);
  std::string group;
  gid_t gid;
  if ((err == EACCES || err == EPERM) && owning_group(path, group, gid)) {
    text += " (the device belongs to group " + group;
    text += user_in_group(gid) ? ")" : "; add yourself to it and log in again)";
  }
  if (err == ENOENT || err == ENODEV || err == ENXIO) {
    std::string hint = usb_adapter_hint(path);
    if (!hint.empty()) text += "; " + hint;
  }
  return text;
}

std::unique_ptr<LineBackend> make_device_backend(const std::string& path) {
  return std::make_unique<DeviceBackend>(path);
}

}  // namespace hosted
