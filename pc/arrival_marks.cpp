// The ring of arrival marks and the look-up from the newest mark back.
#include "pc/arrival_marks.h"

namespace hosted {

void ArrivalMarks::note(uint64_t first, uint32_t n, uint64_t begin_ns, uint64_t end_ns, uint64_t keep_from,
                        uint64_t order) {
  if (n == 0) return;
  if (count_ == marks_.size()) {
    const Mark& oldest = mark(noted_ - count_);
    if (oldest.first + oldest.n > keep_from) grow();
  }
  marks_[noted_ & (marks_.size() - 1)] = Mark{first, begin_ns, end_ns < begin_ns ? begin_ns : end_ns, order, n};
  ++noted_;
  if (count_ < marks_.size()) ++count_;
}

void ArrivalMarks::grow() {
  std::vector<Mark> bigger(marks_.size() * 2);
  for (uint64_t k = noted_ - count_; k < noted_; ++k) bigger[k & (bigger.size() - 1)] = mark(k);
  marks_.swap(bigger);
}

uint64_t ArrivalMarks::time_of(uint64_t seq) const {
  const Mark* found = find(seq);
  if (!found) return 0;
  const Mark& m = *found;
  uint64_t index = seq - m.first;
  // A read that was not spread back (every read of a timed line) gives all
  // its bytes one time.
  if (index + 1 >= m.n || m.end_ns == m.begin_ns) return m.end_ns;
  return m.begin_ns + (m.end_ns - m.begin_ns) * index / (m.n - 1);
}

uint64_t ArrivalMarks::order_of(uint64_t seq) const {
  const Mark* found = find(seq);
  return found ? found->order : 0;
}

const ArrivalMarks::Mark* ArrivalMarks::find(uint64_t seq) const {
  if (count_ == 0) return nullptr;
  // The newest mark that starts at or before seq (marks start in order),
  // looked for from the latest look-up's mark.
  const uint64_t oldest = noted_ - count_;
  uint64_t k = hint_ >= oldest && hint_ < noted_ ? hint_ : noted_ - 1;
  if (mark(k).first > seq) {
    do {
      if (k == oldest) return nullptr;
      --k;
    } while (mark(k).first > seq);
  } else {
    while (k + 1 < noted_ && mark(k + 1).first <= seq) ++k;
  }
  hint_ = k;
  return &mark(k);
}

}  // namespace hosted
