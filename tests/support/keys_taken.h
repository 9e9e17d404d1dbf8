// Proof that the monitor on a terminal has taken every key typed so far:
// the wiring page (Alt-W), asked for after them, shows and closes again. A
// test that asserts a typed key did nothing calls it first, so that the
// assertion cannot pass only because the monitor had not read the key yet.
#pragma once

#include "tests/support/term_session.h"

namespace testing_support {

bool monitor_took_keys(TermSession& s);

}  // namespace testing_support
