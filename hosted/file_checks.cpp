// Why a path is not a regular file, and reading the small files that must be.
#include "hosted/file_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/regular_file.h"

namespace hosted {
namespace {

// Turns what stat, lstat and errno say of a path into a phrase that can follow its name, an empty
// phrase meaning no objection. read_small_file asks for that phrase first, opens only if there is
// none, and asks again when the open fails. It writes its error text only on failure.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "is a character device, not a regular file";
  if (S_ISBLK(mode)) return "is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

// Only whole multiples are shortened: 65536 becomes "64 KB", 1536 stays "1536 bytes".
std::string size_text(size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

bool path_exists(const std::string& path) {
  struct stat st;
  // lstat, so a link whose target is gone still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::string not_regular_reason(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? "" : kind_of(st.st_mode);
  int error = errno;
  if (error == ELOOP) return "is a link that leads round in a loop";
  // ENOENT from stat may mean a dangling link; lstat looks at the link itself.
  if (error == ENOENT && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    // readlink adds no terminator, so the length comes from n.
    std::string to = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string("?");
    return "is a link to " + to + ", which does not exist";
  }
  // Nothing there is no objection; in read_small_file the open that follows reports it.
  if (error == ENOENT) return "";
  return std::string("cannot be looked at: ") + std::strerror(error);
}

bool read_small_file(const std::string& path, size_t limit, std::string& text, std::string& error) {
  text.clear();
  if (std::string why = not_regular_reason(path); !why.empty()) {
    error = why;
    return false;
  }
  char reason[128];
  std::FILE* f = open_regular_file(path.c_str(), reason, sizeof reason);
  if (f == nullptr) {
    // Replaced between the look and the open: say what is there now.
    std::string why = not_regular_reason(path);
    error = why.empty() ? reason : why;
    return false;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    // Checked before appending, so text never passes limit, and exactly limit bytes are accepted.
    if (text.size() + n > limit) {
      std::fclose(f);
      error = "is larger than " + size_text(limit) + ", more than a file of its kind ever holds";
      return false;
    }
    text.append(buf, n);
  }
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) error = "cannot be read";
  return !failed;
}

}  // namespace hosted
