// Bytes waiting to be written to a line's descriptor, shared by every
// backend that writes to one. The queue is bounded: it holds at most its cap
// in memory whatever the peer does, and what a peer that stopped reading
// leaves beyond the cap is dropped and counted, as a real line drops what a
// peer that does not listen never takes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hosted {

// Output held for a slow peer, at most.
constexpr size_t OUTPUT_LIMIT = 1 << 20;

class OutputQueue {
 public:
  explicit OutputQueue(size_t cap = OUTPUT_LIMIT) : cap_(cap) {}

  // Adds bytes in order; those past the cap are dropped and counted.
  // Returns how many were taken.
  size_t put(const uint8_t* bytes, size_t n);
  size_t put(uint8_t byte) { return put(&byte, 1); }

  enum class Flow { done, blocked, closed };
  // Writes as much as the descriptor takes: done when the queue is empty,
  // blocked when the descriptor is full (wait for POLLOUT), closed when the
  // write failed for good. A socket is written with send(2) and no SIGPIPE.
  Flow write_to(int fd, bool socket = false);

  // Takes up to most bytes from the front, for a queue the program reads
  // rather than a descriptor. Returns how many.
  size_t take(uint8_t* out, size_t most);

  size_t pending() const { return count_; }
  bool empty() const { return count_ == 0; }
  size_t room() const { return cap_ > count_ ? cap_ - count_ : 0; }
  // A new cap, for what is put from now on (what it holds stays).
  void set_cap(size_t cap) { cap_ = cap; }
  // Empties the queue and gives its memory back.
  void clear();
  // Bytes dropped because the queue was at its cap.
  uint64_t dropped() const { return dropped_; }
  // The memory the queue holds now (never more than the cap).
  size_t held_memory() const { return buf_.capacity(); }

 private:
  void grow(size_t need);

  std::vector<uint8_t> buf_;  // a ring; its size is the ring's capacity
  size_t head_ = 0, count_ = 0;
  size_t cap_;
  uint64_t dropped_ = 0;
};

}  // namespace hosted
