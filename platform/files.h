// Opening the programs' files.
#pragma once
#include <cstdio>

// Opens a buffered file stream as fopen does ("rb" or "wb"), without ever
// waiting: for reading only a regular file is opened (a FIFO, a device or a
// directory gives nullptr); for writing the file is created or emptied, and
// a FIFO nobody reads is refused instead of waited on. The settings files
// are opened through it, so that the platform decides where they are.
std::FILE* open_file(const char* name, const char* mode);
