// When a UART's received bytes came off the line: one mark per read of the
// line side, kept for the latest reads only. Bytes are numbered in the order
// they enter the UART's wire queue.
#pragma once
#include <cstddef>
#include <cstdint>

namespace hosted {

class ArrivalMarks {
 public:
  // n bytes numbered from first arrived, spread evenly from begin_ns to end_ns.
  void note(uint64_t first, uint32_t n, uint64_t begin_ns, uint64_t end_ns);
  // The arrival of byte number seq; 0 when it is older than every mark kept.
  uint64_t time_of(uint64_t seq) const;

  // Marks kept: a driver's receive queue of 128 bytes holds bytes of at
  // most 128 reads, whatever the line does.
  static constexpr unsigned KEPT = 256;

 private:
  struct Mark {
    uint64_t first;
    uint64_t begin_ns;
    uint64_t end_ns;
    uint32_t n;
  };
  Mark marks_[KEPT] = {};
  unsigned next_ = 0;   // where the next mark goes
  unsigned count_ = 0;  // marks held
};

}  // namespace hosted
