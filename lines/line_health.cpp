// The health of the lines and the count that moves when one changes.
#include "lines/line_health.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "pc/machine.h"

namespace hosted {
namespace {

// A line backend may run on a thread of its own (a tap's relay), so the
// count and the list are shared between threads.
std::atomic<uint32_t> changes{0};
// The times at which a line stops being shown as back, still to come, and
// whether the machine has been asked to wake for each (only the program's
// thread may ask it).
struct BackEnd {
  uint64_t at;
  bool asked;
};
std::vector<BackEnd>& back_ends() {
  static auto* ends = new std::vector<BackEnd>;
  return *ends;
}
std::mutex ends_mutex;
std::atomic<size_t> ends_waiting{0};

}  // namespace

void LineHealth::set(Kind kind, const std::string& why) {
  bool same = kind == kind_ && why == why_;
  if (kind == working) {
    if (lost_) {
      back_until_us_ = now_us() + BACK_NOTICE_US;
      std::lock_guard<std::mutex> lock(ends_mutex);
      back_ends().push_back(BackEnd{back_until_us_, false});
      ends_waiting = back_ends().size();
    }
    worked_ = true;
    lost_ = false;
  } else if (kind == down && worked_ && kind_ != down) {
    lost_ = true;
    back_until_us_ = 0;
  }
  if (same) return;
  kind_ = kind;
  why_ = why;
  ++changes;
}

bool LineHealth::back(uint64_t now) const { return kind_ == working && now < back_until_us_; }

std::string errno_words(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

uint32_t line_health_changes() {
  if (ends_waiting > 0) {
    std::lock_guard<std::mutex> lock(ends_mutex);
    auto& ends = back_ends();
    uint64_t now = io_time_us();
    auto past = std::remove_if(ends.begin(), ends.end(), [now](const BackEnd& e) { return e.at <= now; });
    if (past != ends.end()) {
      ends.erase(past, ends.end());
      ends_waiting = ends.size();
      ++changes;
    }
    // A quiet machine would otherwise show "back" until its next wake-up.
    for (BackEnd& e : ends)
      if (!e.asked) {
        wake_at_us(e.at);
        e.asked = true;
      }
  }
  return changes;
}

void note_line_change() { ++changes; }

}  // namespace hosted
