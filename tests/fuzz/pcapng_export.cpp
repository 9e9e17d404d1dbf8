// Fuzz target: arbitrary bytes as a merged capture, its tag file and its
// time file (split where the input says), exported to pcapng. The export
// must end with 0 or 2, and after 0 its file must be made of whole blocks
// whose lengths add up to the file's length.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "service/pcapng_export.h"

namespace {

std::string work_dir, capture_path, tag_path, time_path, out_path;

void remove_work_dir() {
  for (const std::string* p : {&capture_path, &tag_path, &time_path, &out_path}) unlink(p->c_str());
  rmdir(work_dir.c_str());
}

void write_file(const std::string& path, const uint8_t* data, size_t size, bool present) {
  unlink(path.c_str());
  if (!present) return;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/taprdr-fuzz-pcapng-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  work_dir = pattern;
  capture_path = work_dir + "/ALL.TXT";
  tag_path = work_dir + "/ALL.MRG";
  time_path = work_dir + "/ALL.TIM";
  out_path = work_dir + "/out.pcapng";
  std::atexit(remove_work_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte: which files are there and the link type; the second:
  // how long the capture is (its tags are as long, mostly valid digits, so
  // that inputs reach the framing); the rest is the capture, then the time
  // file.
  uint8_t how = data[0];
  size_t capture = data[1] < size - 2 ? data[1] : size - 2;
  const uint8_t* bytes = data + 2;
  std::vector<uint8_t> tags(capture);
  for (size_t i = 0; i < capture; ++i) tags[i] = (how & 0x10) ? bytes[i] : static_cast<uint8_t>('0' + (bytes[i] & 3));
  write_file(capture_path, bytes, capture, true);
  write_file(tag_path, tags.data(), tags.size() - ((how & 0x20) && capture ? 1 : 0), how & 0x01);
  write_file(time_path, bytes + capture, size - 2 - capture, how & 0x02);
  std::FILE* err = std::fopen("/dev/null", "w");
  int status = hosted::export_pcapng(out_path, capture_path,
                                     (how & 0x04) ? hosted::PcapLink::rtac : hosted::PcapLink::user, err);
  std::fclose(err);
  if (status != 0 && status != 2) std::abort();
  std::FILE* out = std::fopen(out_path.c_str(), "rb");
  if (status == 2) {
    if (out != nullptr) std::abort();  // a failed export leaves no file
    return 0;
  }
  if (out == nullptr) std::abort();
  std::vector<uint8_t> file;
  uint8_t block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, out)) > 0;) file.insert(file.end(), block, block + n);
  std::fclose(out);
  size_t at = 0;
  while (at < file.size()) {
    if (file.size() - at < 12) std::abort();
    uint32_t length;
    std::memcpy(&length, file.data() + at + 4, 4);
    if (length < 12 || length % 4 != 0 || length > file.size() - at) std::abort();
    if (std::memcmp(file.data() + at + 4, file.data() + at + length - 4, 4) != 0) std::abort();
    at += length;
  }
  unlink(out_path.c_str());
  return 0;
}
