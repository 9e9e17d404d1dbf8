// Reading the small files that must be regular files.
#include "files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace hosted {
namespace {

// Reads small files whole, and only when they are regular files. read_regular_file first asks
// not_regular_reason for a readable refusal; open_regular_file then checks the opened descriptor
// again, since the name may lead elsewhere by that time. The size limit is held against the bytes
// actually read, not against a size reported beforehand.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "is a character device, not a regular file";
  if (S_ISBLK(mode)) return "is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

std::string size_text(size_t bytes) {
  // A unit is used only for exact multiples: 1048576 gives "1 MB", but 1536 gives "1536 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

bool path_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string not_regular_reason(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? "" : kind_of(st.st_mode);
  int error = errno;
  if (error == ELOOP) return "is a link that leads round in a loop";
  // stat follows links, so ENOENT can also mean a missing target; lstat looks at the link itself
  // and tells the two cases apart.
  if (error == ENOENT && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    std::string to = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string("?");
    return "is a link to " + to + ", which does not exist";
  }
  if (error == ENOENT) return "";
  return std::string("cannot be looked at: ") + std::strerror(error);
}

int open_regular_file(const char* path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer. The flag is taken off again once
  // the file is known to be regular.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // st starts zeroed, so a failed fstat ends as EINVAL. The value is kept aside because close
    // may change errno.
    int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = error;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool read_regular_file(const std::string& path, size_t limit, std::string& text, std::string& error) {
  text.clear();
  if (std::string why = not_regular_reason(path); !why.empty()) {
    error = why;
    return false;
  }
  int fd = open_regular_file(path.c_str());
  if (fd < 0) {
    // Replaced between the look and the open: say what is there now.
    std::string why = not_regular_reason(path);
    error = why.empty() ? std::strerror(errno) : why;
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    // Checked before appending, so text never grows past limit and a file of exactly limit bytes
    // passes. On failure text keeps the chunks read so far.
    if (text.size() + static_cast<size_t>(n) > limit) {
      close(fd);
      error = "is larger than " + size_text(limit) + ", more than a file of its kind ever holds";
      return false;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

}  // namespace hosted
