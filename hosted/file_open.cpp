// The programs' file streams, opened so that no name can make them wait.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hosted/settings_place.h"
#include "platform/files.h"
#include "platform/regular_file.h"

// Opens a stream by its mode: without a 'w' the name goes to open_regular_file, with one the file
// is created or emptied.
std::FILE* open_file(const char* name, const char* mode) {
  const char* path = hosted::file_to_open(name);
  if (std::strchr(mode, 'w') == nullptr) return open_regular_file(path, nullptr, 0);
  hosted::prepare_to_write(path);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  // Non-blocking mode serves the open alone; it is cleared so that later writes block as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    int error = errno;
    close(fd);
    errno = error;
  }
  return f;
}
