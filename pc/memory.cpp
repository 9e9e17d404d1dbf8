// Memory for loaded data. On Linux an allocation rarely fails: the process is
// killed instead, so a loader stops at a budget. Blocks are mapped directly,
// with transparent huge pages asked for, since faulting in hundreds of
// megabytes 4 KB at a time costs more than converting the data.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "pc/cgroup_limit.h"
#include "platform/memory.h"

namespace {

constexpr uint64_t HUGE_PAGE = uint64_t{2} << 20;

// The limit of the control groups the process runs in, where there is one.
uint64_t cgroup_limit() {
  std::string text;
  if (std::FILE* f = std::fopen("/proc/self/cgroup", "r")) {
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, got);
    std::fclose(f);
  }
  return hosted::cgroup_memory_limit(text, "/sys/fs/cgroup");
}

}  // namespace

uint64_t memory_for_data() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGE_SIZE);
  uint64_t physical = pages > 0 && page_size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size)
                                                 : uint64_t{1} << 30;
  uint64_t limit = physical;
  uint64_t group = cgroup_limit();
  if (group < limit) limit = group;
  struct rlimit rl {};
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < limit) limit = rl.rlim_cur;
  return limit / 2;
}

void* allocate_data(uint64_t bytes) {
  if (bytes == 0) bytes = 1;
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  if (bytes >= HUGE_PAGE) madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}

void release_data(void* block, uint64_t bytes) {
  if (block != nullptr) munmap(block, bytes == 0 ? 1 : bytes);
}
