// Opening the programs' files.
#pragma once
#include <cstddef>
#include <cstdio>

// Opens a buffered file stream as fopen does ("rb" or "wb"), without ever
// waiting: for reading only a regular file is opened (a FIFO, a device or a
// directory gives nullptr with errno set); for writing the file is created
// or emptied, and a FIFO nobody reads is refused instead of waited on.
std::FILE* open_file(const char* name, const char* mode);
// The name the user knows a file by that the program asked for by name: the
// file the command line gave in its place (--config), or name itself. For
// messages, so that they name the file that open_file really opens.
const char* file_shown_as(const char* name);
// Opens name for reading only when it is a regular file, without waiting on
// a FIFO or a device. On failure nullptr, with reason ("is a directory",
// "not a regular file", or the system's text) copied into reason.
std::FILE* open_regular_file(const char* name, char* reason, size_t reason_size);
