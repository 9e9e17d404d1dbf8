// Reading the memory limits of the process's control groups. A group path
// from /proc/self/cgroup may not exist where the file system is mounted (in
// a container that sees its own group as the root), so every ancestor is
// looked at, the mount's root included.
#include "pc/cgroup_limit.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace hosted {

namespace {

// The number in a limit file; UINT64_MAX for "max", a missing file or
// anything unreadable.
uint64_t read_limit(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return UINT64_MAX;
  unsigned long long value = 0;
  int got = std::fscanf(f, "%llu", &value);
  std::fclose(f);
  return got == 1 && value > 0 ? value : UINT64_MAX;
}

// The lowest limit of a group and its ancestors below a directory.
uint64_t lowest_up_the_tree(const std::string& base, std::string group, const char* file) {
  uint64_t lowest = UINT64_MAX;
  for (;;) {
    while (group.size() > 1 && group.back() == '/') group.pop_back();
    uint64_t limit = read_limit(base + (group == "/" ? "" : group) + "/" + file);
    if (limit < lowest) lowest = limit;
    if (group.empty() || group == "/") break;
    size_t slash = group.rfind('/');
    group = slash == std::string::npos || slash == 0 ? "/" : group.substr(0, slash);
  }
  return lowest;
}

}  // namespace

uint64_t cgroup_memory_limit(const std::string& cgroup_text, const std::string& root) {
  uint64_t lowest = read_limit(root + "/memory.max");
  std::istringstream lines(cgroup_text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t first = line.find(':');
    size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    std::string id = line.substr(0, first);
    std::string controllers = line.substr(first + 1, second - first - 1);
    std::string group = line.substr(second + 1);
    if (group.empty() || group[0] != '/') continue;
    uint64_t limit = UINT64_MAX;
    if (id == "0" && controllers.empty()) {
      limit = lowest_up_the_tree(root, group, "memory.max");
      uint64_t hybrid = lowest_up_the_tree(root + "/unified", group, "memory.max");
      if (hybrid < limit) limit = hybrid;
    } else {
      std::istringstream names(controllers);
      std::string name;
      while (std::getline(names, name, ','))
        if (name == "memory") limit = lowest_up_the_tree(root + "/memory", group, "memory.limit_in_bytes");
    }
    if (limit < lowest) lowest = limit;
  }
  return lowest;
}

}  // namespace hosted
