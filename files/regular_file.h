// Small files that must be plain files: the wiring file and the settings
// files. A FIFO, a device or a directory in their place is refused without
// ever waiting on it, and no more is read than a real file of the kind holds.
#pragma once
#include <cstddef>
#include <string>

namespace hosted {

// Why path cannot be read as a regular file, or "" when it can (or when
// nothing at all is there: see path_exists). Links are followed; a dangling
// link and a loop of links are named as such.
std::string not_regular_reason(const std::string& path);
// True when a directory entry of that name exists, even a dangling link.
bool path_exists(const std::string& path);
// Reads the whole of path when it is a regular file of at most limit bytes.
// Otherwise false with error saying why ("is a FIFO, not a regular file",
// "is larger than 1 MB", ...), without the path.
bool read_regular_file(const std::string& path, size_t limit, std::string& text, std::string& error);
// Opens path for reading without waiting; a descriptor only for a regular
// file, otherwise -1 with errno set (EISDIR for a directory, EINVAL for
// anything else that is not a regular file).
int open_regular_file(const char* path);

}  // namespace hosted
