// The names of a capture's companion files, formed from the capture's name:
// the monitor writes them by this rule, and the viewer looks for them by it
// first.
#pragma once
#include <cstddef>

// The capture's name with suffix ("MRG" for the tag file, "TIM" for the time
// file) in place of the last three characters of its last path component
// where that component holds a "." and has three characters; otherwise "."
// and the suffix appended. So CAPMON1.TXT gives CAPMON1.MRG and sub.d/X
// gives sub.d/X.MRG: the companion never leaves the capture's directory.
// Returns false when the result would not fit room bytes or would name the
// capture itself.
bool make_companion_name(const char* capture, const char* suffix, char* out, size_t room);

// The tag file's name for a merged capture name ("CAPMRG.TXT" -> "CAPMRG.MRG").
bool make_tag_name(const char* capture, char* out, size_t room);
// The time file's name for a capture name ("CAPMON1.TXT" -> "CAPMON1.TIM").
bool make_time_name(const char* capture, char* out, size_t room);
