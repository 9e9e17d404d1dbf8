// A small file system of its own (tmpfs) for a test that fills a disk,
// mounted for the test and unmounted after it (needs the right to mount).
#pragma once
#include <string>

namespace testing_support {

struct SmallDisk {
  std::string path;
  bool mounted = false;
  // Creates dir and mounts a tmpfs of size ("64k") on it.
  SmallDisk(const std::string& dir, const char* size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
};

}  // namespace testing_support
