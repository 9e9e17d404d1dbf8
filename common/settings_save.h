// Saving a program's settings file, and the one line a program leaves on
// standard error when it could not.
#pragma once
#include <cstddef>
#include <cstdint>

// Replaces the settings file path with the n bytes of image (see
// file_replace). 0 when saved; otherwise 1, after the line
// "PROGRAM: settings not saved to FILE: REASON" on standard error, FILE as
// the user knows it (see file_shown_as).
int save_settings_file(const char* program, const char* path, const uint8_t* image, size_t n);
