// Saving a small file whole: a new file beside the old, written, put on the
// disk and renamed over the old one.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "files/settings_place.h"
#include "platform/files.h"
#include "platform/output_files.h"

namespace {

// A name for the new file beside path that no other save uses at the same
// time: hidden, and with the process and a count in it.
std::string new_file_name(const std::string& path) {
  static unsigned count = 0;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(++count) + ".new";
}

}  // namespace

bool file_replace(const char* name, const void* data, size_t n, char* reason, size_t reason_size) {
  auto fail = [&](const char* text) {
    if (reason_size > 0) {
      std::strncpy(reason, text, reason_size - 1);
      reason[reason_size - 1] = '\0';
    }
    return false;
  };
  if (name == nullptr || name[0] == '\0') return fail(std::strerror(ENOENT));
  const char* path = hosted::file_to_open(name);
  hosted::prepare_to_write(path);
  struct stat old;
  bool had_file = ::lstat(path, &old) == 0;
  if (had_file && S_ISDIR(old.st_mode)) return fail(std::strerror(EISDIR));
  if (had_file && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) return fail("not a regular file");

  // The new file is made by the same creation as every other output file:
  // never through a link, never waiting, and here only where nothing is.
  std::string fresh = new_file_name(path);
  FileProblem problem = FILE_OK;
  int fd = file_create(fresh.c_str(), false, &problem);
  if (fd < 0) return fail(std::strerror(errno));
  // The old file's access rights stay with the settings.
  if (had_file && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);
  int error = 0;
  if (file_write(fd, data, n, &problem) != n) error = errno != 0 ? errno : EIO;
  if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (!file_close(fd) && error == 0) error = errno;
  if (error == 0 && ::rename(fresh.c_str(), path) != 0) error = errno;
  if (error != 0) {
    ::unlink(fresh.c_str());
    return fail(std::strerror(error));
  }
  return true;
}
