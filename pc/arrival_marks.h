// When a UART's received bytes came off the line: one mark per read of the
// line side, kept for the latest reads only. Bytes are numbered in the order
// they enter the UART's wire queue.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hosted {

class ArrivalMarks {
 public:
  // n bytes numbered from first arrived, spread evenly from begin_ns to end_ns.
  // A mark that holds a byte numbered keep_from or later is never dropped:
  // the ring grows instead (a wire that holds many small reads keeps every
  // one's time until its bytes are taken).
  // order: the read's place among the reads of every line (0 for none),
  // which puts reads of equal times in the order they were made.
  void note(uint64_t first, uint32_t n, uint64_t begin_ns, uint64_t end_ns, uint64_t keep_from = UINT64_MAX,
            uint64_t order = 0);
  // The arrival of byte number seq; 0 when it is older than every mark kept.
  uint64_t time_of(uint64_t seq) const;
  // The order of the read that brought byte number seq (0 when unknown).
  uint64_t order_of(uint64_t seq) const;

  // Marks kept at least: a driver's receive queue of 128 bytes holds bytes
  // of at most 128 reads, whatever the line does.
  static constexpr unsigned KEPT = 256;

 private:
  struct Mark {
    uint64_t first;
    uint64_t begin_ns;
    uint64_t end_ns;
    uint64_t order;
    uint32_t n;
  };
  // The mark that holds byte number seq, or none.
  const Mark* find(uint64_t seq) const;
  const Mark& mark(uint64_t number) const { return marks_[number & (marks_.size() - 1)]; }
  void grow();

  std::vector<Mark> marks_ = std::vector<Mark>(KEPT);  // a power of two of them
  uint64_t noted_ = 0;  // marks noted so far; mark number k sits at k modulo the size
  size_t count_ = 0;    // marks held: the newest count_ numbers
  // The mark of the latest look-up. The program takes bytes in order, so
  // the next look-up is at that mark or a few after it.
  mutable uint64_t hint_ = 0;
};

}  // namespace hosted
