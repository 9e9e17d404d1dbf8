// Fuzz target: any bytes from a terminal decode to well-formed PC key bytes
// (every 0 is followed by a scan code), fed whole or split anywhere, and
// nothing is left over once the wait for the rest of a sequence is over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "terminal/key_decoder.h"

namespace {

void check_pairs(const std::string& out) {
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] == '\0') {
      if (i + 1 >= out.size() || out[i + 1] == '\0') std::abort();
      ++i;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const hosted::KeyTable table = hosted::standard_keys();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // In one read, then as it would arrive in two reads split at the first byte's value.
  std::string whole;
  if (hosted::decode_keys(table, input, true, whole) != size) std::abort();
  check_pairs(whole);
  size_t cut = size ? data[0] % (size + 1) : 0;
  std::string pending(input.substr(0, cut));
  std::string split;
  pending.erase(0, hosted::decode_keys(table, pending, false, split));
  pending += input.substr(cut);
  pending.erase(0, hosted::decode_keys(table, pending, false, split));
  if (hosted::decode_keys(table, pending, true, split) != pending.size()) std::abort();
  check_pairs(split);
  return 0;
}
