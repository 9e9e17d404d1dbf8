// The descriptor plumbing shared by the pseudo-terminal, device, TCP and
// RFC 2217 lines.
#include "lines/fd_backend.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/machine.h"

namespace hosted {

// Moves bytes between one descriptor and the UART's sink. Input reaches deliver() from the reading
// thread's slot or from a direct read, and pump_in() takes no more than the room the sink reports.
// Output is collected by queue_out() and written by flush_output() at a poll round; a refused
// write sets out_blocked_, which add_fd() turns into a wait for POLLOUT.
std::string errno_text(int err) { return std::strerror(err); }

FdBackend::~FdBackend() { close_fd(); }

void FdBackend::set_inputs(const ModemInputs& in) {
  if (in == inputs_) return;
  inputs_ = in;
  if (sink_) sink_->line_modem_changed();
}

std::string FdBackend::report() const {
  std::string text = failures_.text("", "lost");
  if (out_.dropped() > 0) add_report_part(text, std::to_string(out_.dropped()) + " bytes not taken by the peer were dropped");
  return text;
}

FdBackend::Flow FdBackend::pump_in() {
  uint8_t buf[4096];
  if (fd_ >= 0 && reader_.reading() && reader_.fd() == fd_) {
    for (;;) {
      size_t room = sink_ ? std::min(sink_->line_room(), sizeof buf) : sizeof buf;
      if (room == 0) return Flow::ok;
      uint64_t stamp = 0;
      size_t n = reader_.take(buf, room, &stamp);
      if (n == 0) return reader_.ended() ? Flow::closed : Flow::ok;
      // On the virtual clock a real time means nothing: the bytes arrive now.
      if (sink_) deliver(buf, n, clock_is_virtual() ? NEVER : stamp);
    }
  }
  while (fd_ >= 0) {
    size_t room = sink_ ? std::min(sink_->line_room(), sizeof buf) : sizeof buf;
    // A zero-length read would return 0 and be taken below for end of file, so a full wire has to
    // leave here first.
    if (room == 0) return Flow::ok;
    ssize_t n = ::read(fd_, buf, room);
    if (n > 0) {
      if (sink_) deliver(buf, static_cast<size_t>(n), NEVER);
      // A short read is taken to mean that nothing more is there for now, which spares another
      // call.
      if (static_cast<size_t>(n) < room) return Flow::ok;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Flow::ok;
    return Flow::closed;  // end of file, or the peer hung up (EIO)
  }
  return Flow::ok;
}

FdBackend::Flow FdBackend::pump_out() {
  if (fd_ < 0) return Flow::ok;
  OutputQueue::Flow f = out_.write_to(fd_, fd_is_socket_);
  out_blocked_ = f == OutputQueue::Flow::blocked;
  return f == OutputQueue::Flow::closed ? Flow::closed : Flow::ok;
}

FdBackend::Flow FdBackend::flush_output(short revents) {
  // While blocked, only POLLOUT lets a write through; otherwise queued bytes go out at the next
  // round.
  if (out_.empty() || (out_blocked_ && !(revents & POLLOUT))) return Flow::ok;
  return pump_out();
}

uint64_t FdBackend::output_due() const {
  if (fd_ < 0 || out_.empty() || out_blocked_) return NEVER;
  return out_due_;
}

// Only bytes that find the queue empty set the due time: queued at 5300 us they give 6000, and
// later ones join that write.
void FdBackend::queue_out(const uint8_t* bytes, size_t n) {
  // Written at the next poll round, so a busy line costs one write a
  // millisecond rather than one a character.
  if (out_.empty()) out_due_ = next_on_grid(io_time_us(), 1000);
  out_.put(bytes, n);
}

void FdBackend::add_fd(std::vector<pollfd>& fds) {
  if (fd_ >= 0 && uses_reader() && (!reader_.reading() || reader_.fd() != fd_)) reader_.start(fd_);
  if (reader_.reading()) {
    reader_.set_wake(!sink_ || !sink_->line_run_waiting());
    fds.push_back({out_blocked_ ? fd_ : -1, POLLOUT, 0});
    return;
  }
  short ev = 0;
  if (!sink_ || sink_->line_room() > 0) ev |= POLLIN;
  if (out_blocked_) ev |= POLLOUT;
  fds.push_back({fd_, ev, 0});
}

void FdBackend::drop_output() {
  out_.clear();
  out_blocked_ = false;
}

void FdBackend::close_fd() {
  // The thread has to let go before the close, or it could read a descriptor number the system has
  // since given to something else.
  reader_.stop();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  drop_output();
}

}  // namespace hosted
