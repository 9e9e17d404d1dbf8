// Opening files that a program reads: regular files only, and never a wait.
#pragma once
#include <cstddef>
#include <cstdio>

// Opens a file for reading in binary mode when it is a regular file. A FIFO,
// a device or a directory is refused without being waited on. On failure
// returns null with a short text saying why in reason (up to reason_size - 1
// characters, "not a regular file" or the system's reason).
std::FILE* open_regular_file(const char* name, char* reason, size_t reason_size);
