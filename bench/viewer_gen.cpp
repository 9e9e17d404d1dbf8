// Writes a merged capture with its tag file, as the monitor records four
// busy ports: printable text lines ending in CR LF, or random bytes.
//   bench_viewer_gen text|binary BYTES PATH_WITHOUT_EXTENSION [SEED]
// gives PATH.TXT and PATH.MRG of BYTES bytes each.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/smoke.h"
#include "tests/support/scratch_dir.h"

namespace {

// One port's stream: text lines of 0 to 100 printable characters, or noise.
struct PortStream {
  std::mt19937_64 rng;
  bool text;
  std::string pending;
  size_t at = 0;
  uint8_t next() {
    if (!text) return static_cast<uint8_t>(rng());
    if (at == pending.size()) {
      pending.clear();
      at = 0;
      size_t length = rng() % 101;
      for (size_t i = 0; i < length; ++i) pending += static_cast<char>(0x20 + rng() % 95);
      pending += "\r\n";
    }
    return static_cast<uint8_t>(pending[at++]);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The smoke mode writes 100000 bytes of text into a scratch directory.
  testing_support::ScratchDir scratch;
  std::string smoke_args[] = {argv[0], "text", "100000", scratch.file("SMOKE")};
  char* smoke_argv[] = {smoke_args[0].data(), smoke_args[1].data(), smoke_args[2].data(), smoke_args[3].data()};
  if (take_smoke_flag(argc, argv)) {
    argc = 4;
    argv = smoke_argv;
  }
  if (argc < 4 || (std::strcmp(argv[1], "text") != 0 && std::strcmp(argv[1], "binary") != 0)) {
    std::fprintf(stderr, "usage: %s text|binary BYTES PATH [SEED]\n", argv[0]);
    return 2;
  }
  bool text = std::strcmp(argv[1], "text") == 0;
  unsigned long long total = std::strtoull(argv[2], nullptr, 10);
  std::string base = argv[3];
  uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
  std::FILE* data = std::fopen((base + ".TXT").c_str(), "wb");
  std::FILE* tags = std::fopen((base + ".MRG").c_str(), "wb");
  if (data == nullptr || tags == nullptr) {
    std::perror(base.c_str());
    return 1;
  }
  std::vector<PortStream> ports;
  for (int p = 0; p < 4; ++p) ports.push_back(PortStream{std::mt19937_64(seed * 4 + p), text, {}, 0});
  std::mt19937_64 order(seed);
  std::vector<uint8_t> data_buf, tag_buf;
  unsigned long long written = 0;
  while (written < total) {
    // The monitor takes the ports in turn; a busy port runs for a while.
    int port = static_cast<int>(order() % 4);
    unsigned long long run = 1 + order() % 64;
    for (unsigned long long i = 0; i < run && written < total; ++i, ++written) {
      data_buf.push_back(ports[port].next());
      tag_buf.push_back(static_cast<uint8_t>('0' + port));
    }
    if (data_buf.size() >= (1u << 16)) {
      std::fwrite(data_buf.data(), 1, data_buf.size(), data);
      std::fwrite(tag_buf.data(), 1, tag_buf.size(), tags);
      data_buf.clear();
      tag_buf.clear();
    }
  }
  std::fwrite(data_buf.data(), 1, data_buf.size(), data);
  std::fwrite(tag_buf.data(), 1, tag_buf.size(), tags);
  bool ok = std::fclose(data) == 0;
  ok = std::fclose(tags) == 0 && ok;
  ok = ok && written == total && std::filesystem::file_size(base + ".TXT") == total &&
       std::filesystem::file_size(base + ".MRG") == total;
  return ok ? 0 : 1;
}
