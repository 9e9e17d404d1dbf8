// The peer end of a port's pseudo-terminal for end-to-end tests and benchmarks.
#include "tests/support/line_peer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace testing_support {

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

LinePeer::LinePeer(const std::string& link) {
  // Non-blocking mode lets step and take_received return when the terminal is full or empty
  // instead of waiting, and O_NOCTTY keeps the terminal from becoming the test's controlling one.
  fd_ = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) throw std::runtime_error("cannot open " + link);
  termios tio{};
  if (tcgetattr(fd_, &tio) == 0) {
    // Raw mode passes all byte values unchanged, with no echo and no line editing.
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
  }
}

LinePeer::~LinePeer() {
  if (fd_ >= 0) ::close(fd_);
}

// The same seed and filter give the same byte stream. Pacing starts afresh, while bytes still
// pending and the record of those sent are kept.
void LinePeer::start_random(uint32_t seed, double bytes_per_second, bool no_flow_bytes) {
  rng_.seed(seed);
  rate_ = bytes_per_second;
  no_flow_bytes_ = no_flow_bytes;
  start_s_ = monotonic_seconds();
  generated_ = 0;
  sending_ = true;
}

// These bytes queue behind any already pending, and nothing is written until the next step.
void LinePeer::send_now(const std::string& bytes) { pending_.insert(pending_.end(), bytes.begin(), bytes.end()); }

size_t LinePeer::step() {
  if (sending_) {
    // The amount due is the total since the start, not since the last step, so a late call catches
    // up: at 960 bytes per second, 480 are due after half a second.
    size_t due = static_cast<size_t>((monotonic_seconds() - start_s_) * rate_);
    while (generated_ < due) {
      uint8_t b = static_cast<uint8_t>(rng_() & 0xFF);
      // Skipped XON and XOFF bytes do not count as generated, so others take their place and the
      // rate holds.
      if (no_flow_bytes_ && (b == 0x11 || b == 0x13)) continue;
      pending_.push_back(b);
      ++generated_;
    }
  }
  size_t written = 0;
  while (pending_pos_ < pending_.size()) {
    ssize_t n = ::write(fd_, pending_.data() + pending_pos_, pending_.size() - pending_pos_);
    if (n <= 0) break;  // the terminal is full: the rest waits for the next step
    // Only what write accepted is recorded, so after a partial write sent_ still matches what the
    // terminal took.
    sent_.insert(sent_.end(), pending_.begin() + static_cast<long>(pending_pos_),
                 pending_.begin() + static_cast<long>(pending_pos_) + n);
    pending_pos_ += static_cast<size_t>(n);
    written += static_cast<size_t>(n);
  }
  // What was taken goes once it is most of the buffer, so a peer that
  // runs ahead of a slow reader costs no copy of its backlog per step.
  if (pending_pos_ == pending_.size()) {
    pending_.clear();
    pending_pos_ = 0;
  } else if (pending_pos_ > 65536 && pending_pos_ > pending_.size() / 2) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(pending_pos_));
    pending_pos_ = 0;
  }
  return written;
}

// Reads until nothing is waiting; an error or the end of the stream also just ends the loop and
// returns what was gathered.
std::string LinePeer::take_received() {
  std::string got;
  char buf[256];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// The terminal's output queue is asked for its size; -1 means that the query failed.
int LinePeer::unread_by_monitor() const {
  int n = 0;
  if (ioctl(fd_, TIOCOUTQ, &n) != 0) return -1;
  return n;
}

// Bytes are appended to out, so the caller passes empty vectors. Merged "abc" with tags "010" puts
// "ac" in out[0] and "b" in out[1]. A bad tag stops the split with the earlier bytes already
// stored.
bool split_merged(const std::vector<uint8_t>& merged, const std::vector<uint8_t>& tags, std::vector<uint8_t> out[4]) {
  if (merged.size() != tags.size()) return false;
  for (size_t j = 0; j < merged.size(); ++j) {
    if (tags[j] < '0' || tags[j] > '3') return false;
    out[tags[j] - '0'].push_back(merged[j]);
  }
  return true;
}

}  // namespace testing_support
