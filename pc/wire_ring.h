// The entries waiting on a UART's wire: a ring of 16-bit entries (a byte and
// the line status bits that go with it) whose room doubles as it fills
// (the UART keeps what it holds within its wire limit). Every received byte
// passes through it once in and once out, so both ends are a few loads and
// stores, with no allocation once the ring has grown to what the line needs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hosted {

class WireRing {
 public:
  bool empty() const { return head_ == tail_; }
  size_t size() const { return tail_ - head_; }
  uint16_t front() const { return slots_[head_ & mask_]; }
  // Takes the oldest entry; the ring must not be empty.
  uint16_t take() { return slots_[head_++ & mask_]; }
  void push_back(uint16_t entry) {
    if (size() == slots_.size()) grow(1);
    slots_[tail_++ & mask_] = entry;
  }
  // Puts n plain bytes (no status bits), in order.
  void put_bytes(const uint8_t* bytes, size_t n) {
    if (slots_.size() - size() < n) grow(n);
    for (size_t i = 0; i < n; ++i) slots_[(tail_ + i) & mask_] = bytes[i];
    tail_ += n;
  }
  void clear() { head_ = tail_ = 0; }
  // Appends all of other's entries, oldest first.
  void append(const WireRing& other);

 private:
  // Makes room for at least `more` entries beyond those held.
  void grow(size_t more);

  std::vector<uint16_t> slots_;  // a power of two of them, or none yet
  size_t mask_ = 0;
  size_t head_ = 0, tail_ = 0;  // counts of entries taken and put, wrapping with the mask
};

}  // namespace hosted
