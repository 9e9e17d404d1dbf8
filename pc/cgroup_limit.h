// The memory limit of the control groups a process runs in.
#pragma once
#include <cstdint>
#include <string>

namespace hosted {

// The lowest memory limit over the process's control groups and their
// parents: cgroup v2 ("0::/path", memory.max) and cgroup v1 (the "memory"
// hierarchy, memory.limit_in_bytes), with the group file's text as
// /proc/self/cgroup gives it and the file system mounted at root (normally
// /sys/fs/cgroup). UINT64_MAX when no limit is set.
uint64_t cgroup_memory_limit(const std::string& cgroup_text, const std::string& root);

}  // namespace hosted
