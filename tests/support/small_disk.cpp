// Mounting a small tmpfs for a test.
#include "tests/support/small_disk.h"

#include <sys/mount.h>

#include <filesystem>

namespace testing_support {

SmallDisk::SmallDisk(const std::string& dir, const char* size) : path(dir) {
  std::filesystem::create_directory(path);
  mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted) ::umount2(path.c_str(), MNT_DETACH);
}

}  // namespace testing_support
