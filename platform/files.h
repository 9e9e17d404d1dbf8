// Opening the programs' files.
#pragma once
#include <cstddef>
#include <cstdio>

// Opens a buffered file stream as fopen does ("rb" or "wb"), without ever
// waiting: for reading only a regular file is opened (a FIFO, a device or a
// directory gives nullptr with errno set); for writing the file is created
// or emptied, and a FIFO nobody reads is refused instead of waited on.
std::FILE* open_file(const char* name, const char* mode);
// Opens name for reading only when it is a regular file, without waiting on
// a FIFO or a device. On failure nullptr, with reason ("is a directory",
// "not a regular file", or the system's text) copied into reason.
std::FILE* open_regular_file(const char* name, char* reason, size_t reason_size);
