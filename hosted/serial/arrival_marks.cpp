// The ring of arrival marks and the look-up from the newest mark back.
#include "hosted/serial/arrival_marks.h"

namespace hosted {

void ArrivalMarks::note(uint64_t first, uint32_t n, uint64_t begin_ns, uint64_t end_ns) {
  if (n == 0) return;
  marks_[next_] = Mark{first, begin_ns, end_ns < begin_ns ? begin_ns : end_ns, n};
  next_ = (next_ + 1) % KEPT;
  if (count_ < KEPT) ++count_;
}

uint64_t ArrivalMarks::time_of(uint64_t seq) const {
  for (unsigned k = 1; k <= count_; ++k) {
    const Mark& m = marks_[(next_ + KEPT - k) % KEPT];
    if (m.first > seq) continue;
    uint64_t index = seq - m.first;
    if (index + 1 >= m.n) return m.end_ns;
    return m.begin_ns + (m.end_ns - m.begin_ns) * index / (m.n - 1);
  }
  return 0;
}

}  // namespace hosted
