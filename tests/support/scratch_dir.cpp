// A scratch directory for one test and whole-file reads and writes.
#include "tests/support/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

// Gives a test a directory that lasts as long as its object, and moves whole files as byte
// vectors.
ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tapline-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in pattern itself, so the real path is known only after it
  // succeeds.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // With ec given, a failed removal is not thrown out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testing_support
