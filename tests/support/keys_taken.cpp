// The monitor's wiring page as a marker after typed keys.
#include "tests/support/keys_taken.h"

namespace testing_support {

bool monitor_took_keys(TermSession& s) {
  s.send(keys::alt('w'));
  if (!s.wait_for_text("Wiring of the ports")) return false;
  s.send("q");
  return s.wait_until([](const TermSession& t) { return !t.screen_contains("Wiring of the ports"); });
}

}  // namespace testing_support
