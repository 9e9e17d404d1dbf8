// The wire's ring: growing it and appending one to another.
#include "pc/wire_ring.h"

namespace hosted {

void WireRing::grow(size_t more) {
  size_t n = size();
  size_t room = slots_.empty() ? 1024 : slots_.size() * 2;
  while (room - n < more) room *= 2;
  std::vector<uint16_t> bigger(room);
  for (size_t i = 0; i < n; ++i) bigger[i] = slots_[(head_ + i) & mask_];
  slots_.swap(bigger);
  mask_ = room - 1;
  head_ = 0;
  tail_ = n;
}

void WireRing::append(const WireRing& other) {
  for (size_t i = other.head_; i != other.tail_; ++i) push_back(other.slots_[i & other.mask_]);
}

}  // namespace hosted
