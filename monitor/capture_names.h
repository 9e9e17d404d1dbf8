// The names of a capture's companion files, formed from the capture's name.
#pragma once
#include <cstddef>

// The capture's name with its last three characters replaced by suffix
// ("MRG" for the tag file, "TIM" for the time file); a name of fewer than
// three characters gets "." and the suffix appended instead. Returns false
// when the result would not fit room bytes or would name the capture itself.
bool make_companion_name(const char* capture, const char* suffix, char* out, size_t room);

// The tag file's name for a merged capture name ("CAPMRG.TXT" -> "CAPMRG.MRG").
bool make_tag_name(const char* capture, char* out, size_t room);
// The time file's name for a capture name ("CAPMON1.TXT" -> "CAPMON1.TIM").
bool make_time_name(const char* capture, char* out, size_t room);
