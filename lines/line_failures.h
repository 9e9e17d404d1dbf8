// What went wrong on a line, kept for the report at exit, and when a line
// that failed is tried again: the same record and the same timing for every
// backend that opens or connects something.
#pragma once
#include <cstdint>
#include <string>

namespace hosted {

// A line that failed or was lost is tried again on this period.
constexpr uint64_t RETRY_EVERY_US = 1'000'000;
// Never sooner than this after the failure: a server that hangs up at once
// (a port another client holds) is not called back straight away.
constexpr uint64_t RETRY_GAP_US = RETRY_EVERY_US * 3 / 4;

// The next multiple of period after now: timed looks of idle lines fall on
// a common grid, so that they share their wake-ups.
inline uint64_t next_on_grid(uint64_t now, uint64_t period) { return (now / period + 1) * period; }

// When a line that failed or was lost at `now` is tried again: the first
// point of the retry grid at least RETRY_GAP_US later. Every line's retries
// share the grid's wake-ups, and a line that keeps failing at once is tried
// once a period.
inline uint64_t retry_due_us(uint64_t now) { return next_on_grid(now + RETRY_GAP_US - 1, RETRY_EVERY_US); }

class LineFailures {
 public:
  // A failure to bring the line up; the first one is kept.
  void failed(const std::string& why) {
    if (first_.empty()) first_ = why;
    last_ = why;
  }
  void up() { up_once_ = true; }
  // The line was lost after it had been up.
  void lost(const std::string& why) {
    ++losses_;
    last_ = last_loss_ = why;
  }
  bool ever_up() const { return up_once_; }
  int losses() const { return losses_; }
  // The latest failure or loss.
  const std::string& last() const { return last_; }

  // "<first failure>" when the line never came up (after never_up, such as
  // "cannot connect: "), and "<lost> N times (last: ...)" when it was lost.
  std::string text(const char* never_up, const char* lost_words) const;

 private:
  std::string first_, last_, last_loss_;
  int losses_ = 0;
  bool up_once_ = false;
};

// Joins report parts with "; ".
void add_report_part(std::string& report, const std::string& part);

}  // namespace hosted
