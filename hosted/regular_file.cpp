// Opening a regular file for reading. The file is opened without waiting (a
// FIFO would otherwise block until some writer came) and its kind checked on
// the open descriptor, so a name swapped between the check and the open
// cannot slip a FIFO or a device in.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

void say(char* reason, size_t reason_size, const char* text) {
  if (reason_size == 0) return;
  std::strncpy(reason, text, reason_size - 1);
  reason[reason_size - 1] = '\0';
}

}  // namespace

std::FILE* open_regular_file(const char* name, char* reason, size_t reason_size) {
  say(reason, reason_size, "");
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    say(reason, reason_size, std::strerror(errno));
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    say(reason, reason_size, S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file");
    close(fd);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    say(reason, reason_size, std::strerror(errno));
    close(fd);
  }
  return f;
}
