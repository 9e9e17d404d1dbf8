// The one line a program leaves on standard error when its settings file
// could not be written.
#pragma once

// "PROGRAM: settings not saved to FILE: REASON", FILE as the user knows it
// (see file_shown_as), REASON the system's text for error. Returns 1, the
// save's failure, so a caller may return it.
int settings_unsaved(const char* program, const char* path, int error);
