// What a line is doing, in words for the user while the program runs: the
// backend says so at each change (working, waiting for a peer, down with the
// reason), and a line that worked, was lost and works again is "back" for a
// few seconds. One count moves at every change of any line, so that the
// program can look again only when something happened.
#pragma once
#include <cstdint>
#include <string>

namespace hosted {

// How long a line that came back is shown as such.
constexpr uint64_t BACK_NOTICE_US = 3'000'000;

class LineHealth {
 public:
  enum Kind {
    working,  // carries data as wired
    waiting,  // nothing wrong, nobody at the far end yet (or a connection being made)
    down,     // not working; the backend tries again every second
    fault,    // not working as wired, and not tried again (or working only in part)
  };

  // A new kind and reason; the change count moves when either differs.
  void set(Kind kind, const std::string& why = {});
  Kind kind() const { return kind_; }
  // Plain words ("not found", "connection refused"); empty while working.
  const std::string& why() const { return why_; }
  // True while the line is working again after it had worked and was down.
  bool back(uint64_t now_us) const;

 private:
  Kind kind_ = working;
  std::string why_;
  bool worked_ = false;  // it has been working since it was made
  bool lost_ = false;    // down since it last worked
  uint64_t back_until_us_ = 0;
};

// The system's text for an errno value as words within a sentence
// ("input/output error").
std::string errno_words(int err);

// Moves at every change of any line's condition, and when a line's "back"
// time has run out.
uint32_t line_health_changes();
// Moves the count for a change that is not a line's health (a remark it
// wants shown changed).
void note_line_change();

}  // namespace hosted
