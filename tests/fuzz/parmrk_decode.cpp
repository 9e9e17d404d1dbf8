// Fuzzes the decoding of receive-error marks with any stream a device could
// give: the first byte picks where the stream is split between two reads,
// and the decoded bytes must be the same as for one read, never more than
// the bytes read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lines/parmrk_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t cut = data[0] % size;
  const uint8_t* stream = data + 1;
  size_t n = size - 1;
  if (cut > n) cut = n;
  hosted::ParmrkState whole_state, split_state;
  std::vector<hosted::MarkedByte> whole, split;
  hosted::parmrk_decode(whole_state, stream, n, whole);
  hosted::parmrk_decode(split_state, stream, cut, split);
  hosted::parmrk_decode(split_state, stream + cut, n - cut, split);
  if (whole.size() != split.size() || whole.size() > n || whole_state.marked != split_state.marked) std::abort();
  for (size_t i = 0; i < whole.size(); ++i)
    if (whole[i].byte != split[i].byte || whole[i].condition != split[i].condition) std::abort();
  return 0;
}
