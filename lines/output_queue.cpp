// The bounded output ring and its writes.
#include "lines/output_queue.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hosted {
namespace {

// The ring starts at this size and doubles as a slow peer makes it fill, up
// to the cap; a ring that drained and is larger than this is given back.
constexpr size_t FIRST_SIZE = 4096;
constexpr size_t KEEP_SIZE = 65536;

}  // namespace

void OutputQueue::grow(size_t need) {
  size_t size = std::max(buf_.size(), FIRST_SIZE);
  while (size < need) size *= 2;
  size = std::min(size, cap_);
  if (size <= buf_.size()) return;
  std::vector<uint8_t> bigger(size);
  size_t first = std::min(count_, buf_.size() - head_);
  if (count_ > 0) {
    std::memcpy(bigger.data(), buf_.data() + head_, first);
    std::memcpy(bigger.data() + first, buf_.data(), count_ - first);
  }
  buf_.swap(bigger);
  head_ = 0;
}

size_t OutputQueue::put(const uint8_t* bytes, size_t n) {
  size_t take = std::min(n, room());
  dropped_ += n - take;
  if (take == 0) return 0;
  if (count_ + take > buf_.size()) grow(count_ + take);
  size_t tail = (head_ + count_) % buf_.size();
  size_t first = std::min(take, buf_.size() - tail);
  std::memcpy(buf_.data() + tail, bytes, first);
  std::memcpy(buf_.data(), bytes + first, take - first);
  count_ += take;
  return take;
}

OutputQueue::Flow OutputQueue::write_to(int fd, bool socket) {
  while (count_ > 0) {
    size_t first = std::min(count_, buf_.size() - head_);
    ssize_t n;
    if (socket) {
      n = ::send(fd, buf_.data() + head_, first, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      iovec parts[2] = {{buf_.data() + head_, first}, {buf_.data(), count_ - first}};
      n = ::writev(fd, parts, count_ > first ? 2 : 1);
    }
    if (n > 0) {
      head_ = (head_ + static_cast<size_t>(n)) % buf_.size();
      count_ -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Flow::blocked;
    return Flow::closed;
  }
  head_ = 0;
  if (buf_.size() > KEEP_SIZE) clear();
  return Flow::done;
}

size_t OutputQueue::take(uint8_t* out, size_t most) {
  size_t n = std::min(most, count_);
  if (n == 0) return 0;
  size_t first = std::min(n, buf_.size() - head_);
  std::memcpy(out, buf_.data() + head_, first);
  std::memcpy(out + first, buf_.data(), n - first);
  head_ = (head_ + n) % buf_.size();
  count_ -= n;
  if (count_ == 0) {
    head_ = 0;
    if (buf_.size() > KEEP_SIZE) clear();
  }
  return n;
}

void OutputQueue::clear() {
  std::vector<uint8_t>().swap(buf_);
  head_ = count_ = 0;
}

}  // namespace hosted
