// The key table of a terminal: the standard sequences plus what its terminal
// description names (keys whose sequences differ between terminals, and the
// extended keys such as Alt-PgDn, Ctrl-Home and Ctrl-End that exist only as
// named capabilities).
#pragma once
#include "terminal/key_decoder.h"

namespace hosted {

// A string capability of the terminal ncurses has set up; nullptr when the
// description lacks it.
const char* terminal_string(const char* name);

// For the terminal ncurses has set up.
KeyTable current_terminal_keys();
// For a named terminal description (as TERM would name it); the standard
// sequences alone when the description is unknown.
KeyTable described_terminal_keys(const char* term);

}  // namespace hosted
