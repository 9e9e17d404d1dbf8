// The programs' file streams, opened so that no name can make them wait.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/regular_file.h"
#include "files/settings_place.h"
#include "platform/files.h"

std::FILE* open_file(const char* name, const char* mode) {
  const char* path = hosted::file_to_open(name);
  // Files are written whole through file_replace, or as output files
  // (platform/output_files.h): never emptied in place here.
  if (std::strchr(mode, 'r') == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = hosted::open_regular_file(path);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    int error = errno;
    close(fd);
    errno = error;
  }
  return f;
}

const char* file_shown_as(const char* name) { return hosted::file_to_open(name); }

std::FILE* open_regular_file(const char* name, char* reason, size_t reason_size) {
  auto say = [&](const char* text) {
    if (reason_size == 0) return;
    std::strncpy(reason, text, reason_size - 1);
    reason[reason_size - 1] = '\0';
  };
  say("");
  int fd = hosted::open_regular_file(name);
  if (fd < 0) {
    say(errno == EISDIR ? "is a directory" : errno == EINVAL ? "not a regular file" : std::strerror(errno));
    return nullptr;
  }
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    say(std::strerror(errno));
    close(fd);
  }
  return f;
}
