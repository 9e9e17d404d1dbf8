// Opening the programs' files.
#pragma once
#include <cstddef>
#include <cstdio>

// Opens a buffered file stream for reading ("rb") as fopen does, without
// ever waiting: only a regular file is opened (a FIFO, a device or a
// directory gives nullptr with errno set). Any other mode gives nullptr
// with EINVAL: files are written by file_replace or as output files.
std::FILE* open_file(const char* name, const char* mode);
// The name the user knows a file by that the program asked for by name: the
// file the command line gave in its place (--config), or name itself. For
// messages, so that they name the file that open_file really opens.
const char* file_shown_as(const char* name);
// Opens name for reading only when it is a regular file, without waiting on
// a FIFO or a device. On failure nullptr, with reason ("is a directory",
// "not a regular file", or the system's text) copied into reason.
std::FILE* open_regular_file(const char* name, char* reason, size_t reason_size);
// Replaces the file name (the file open_file would open for it) by one that
// holds the n bytes at data: they are written in full to a new file in the
// same directory, which is then renamed over the old one. So a failed save
// leaves the old file whole, and a link in the file's place is replaced,
// never written through; a directory, FIFO or device in its place is left
// alone. true when done; otherwise false, with the reason (the system's
// text, or "not a regular file") copied into reason.
bool file_replace(const char* name, const void* data, size_t n, char* reason, size_t reason_size);
// True when name is (or would be created as) the same file as one the
// program keeps for itself: its settings file or the wiring file it read.
// Such a file is no capture's: it is read at start or written at exit.
bool file_is_programs_own(const char* name);
