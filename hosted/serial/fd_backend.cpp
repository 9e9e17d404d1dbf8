// The descriptor plumbing shared by the pseudo-terminal, device and TCP lines.
#include "hosted/serial/fd_backend.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "hosted/machine.h"

namespace hosted {
namespace {

// Output waiting for a slow peer; past this the line drops what it cannot
// hand on, as a real line does with a peer that does not listen.
constexpr size_t OUT_LIMIT = 1 << 20;

}  // namespace

std::string errno_text(int err) { return std::strerror(err); }

FdBackend::~FdBackend() { close_fd(); }

void FdBackend::set_inputs(const ModemInputs& in) {
  if (in == inputs_) return;
  // Stored before the sink is told, because the sink reads the new state back through
  // modem_inputs().
  inputs_ = in;
  if (sink_) sink_->line_modem_changed();
}

void FdBackend::note_failure(const std::string& why) {
  if (first_failure_.empty()) first_failure_ = why;
}

void FdBackend::note_lost(const std::string& why) {
  ++losses_;
  last_loss_ = why;
}

std::string FdBackend::report() const {
  std::string text;
  if (!up_once_ && !first_failure_.empty()) text = first_failure_;
  if (losses_ > 0)
    text += (text.empty() ? "" : "; ") + std::string("lost ") + std::to_string(losses_) +
            (losses_ == 1 ? " time" : " times") + " (last: " + last_loss_ + ")";
  if (out_dropped_ > 0)
    text += (text.empty() ? "" : "; ") + std::to_string(out_dropped_) + " bytes not taken by the peer were dropped";
  return text;
}

FdBackend::Flow FdBackend::pump_in() {
  uint8_t buf[4096];
  while (fd_ >= 0) {
    size_t room = sink_ ? std::min(sink_->line_room(), sizeof buf) : sizeof buf;
    // A full wire must return here: a read of length 0 returns 0, which the code below would take
    // for end of file and report as closed.
    if (room == 0) return Flow::ok;
    ssize_t n = ::read(fd_, buf, room);
    if (n > 0) {
      if (sink_) sink_->line_received(buf, static_cast<size_t>(n));
      // A read shorter than asked for counts as drained, saving a further call; with room for 100,
      // getting 40 ends the loop, while getting 100 asks line_room() again.
      if (static_cast<size_t>(n) < room) return Flow::ok;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Flow::ok;
    return Flow::closed;  // end of file, or the peer hung up (EIO)
  }
  return Flow::ok;
}

FdBackend::Flow FdBackend::pump_out() {
  while (fd_ >= 0 && out_pos_ < out_.size()) {
    ssize_t n = ::write(fd_, out_.data() + out_pos_, out_.size() - out_pos_);
    if (n > 0) {
      out_pos_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      out_blocked_ = true;
      return Flow::ok;
    }
    return Flow::closed;
  }
  out_blocked_ = false;
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
  }
  return Flow::ok;
}

FdBackend::Flow FdBackend::flush_output(short revents) {
  if (out_pos_ == out_.size() || (out_blocked_ && !(revents & POLLOUT))) return Flow::ok;
  return pump_out();
}

uint64_t FdBackend::output_due() const {
  if (fd_ < 0 || out_pos_ == out_.size() || out_blocked_) return NEVER;
  return out_due_;
}

void FdBackend::queue_out(uint8_t byte) {
  if (out_.size() - out_pos_ >= OUT_LIMIT) {
    ++out_dropped_;
    return;
  }
  // Written at the next poll round, so a busy line costs one write a
  // millisecond rather than one a character.
  if (out_pos_ == out_.size()) out_due_ = next_on_grid(io_time_us(), 1000);
  out_.push_back(byte);
}

void FdBackend::add_fd(std::vector<pollfd>& fds) {
  short ev = 0;
  bool room = !sink_ || sink_->line_room() > 0;
  read_by_clock_ = room && sink_ && sink_->line_run_waiting();
  if (room && !read_by_clock_) ev |= POLLIN;
  if (out_blocked_) ev |= POLLOUT;
  if (ev == 0 && read_by_clock_) return;
  fds.push_back({fd_, ev, 0});
}

void FdBackend::drop_output() {
  out_.clear();
  out_pos_ = 0;
  out_blocked_ = false;
}

void FdBackend::close_fd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Bytes left for the old peer must not reach the next descriptor, nor may its first write wait
  // on a stale out_blocked_.
  drop_output();
}

}  // namespace hosted
