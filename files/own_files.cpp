// The program's own files, and whether a name is one of them: the same file
// where both exist, else the same place (the same directory, reached by any
// path, and the same last name).
#include "files/own_files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "platform/files.h"

namespace hosted {
namespace {

std::vector<std::string>& own_files() {
  static std::vector<std::string> files;
  return files;
}

// The directory of path made absolute, with the last name behind it; "" when
// the directory cannot be resolved.
std::string place_of(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char* real = realpath(dir.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string place = std::string(real) + "/" + name;
  std::free(real);
  return place;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::string pa = place_of(a), pb = place_of(b);
  return !pa.empty() && pa == pb;
}

}  // namespace

void keep_as_own_file(const std::string& path) {
  if (!path.empty()) own_files().push_back(path);
}

void forget_own_files() { own_files().clear(); }

}  // namespace hosted

bool file_is_programs_own(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  for (const std::string& own : hosted::own_files())
    if (hosted::same_file(name, own)) return true;
  return false;
}
