// Fuzz target: arbitrary text as a remote line's retained state. Nothing may
// crash; what is accepted is a format a UART can run.
#include <cstdint>
#include <string>

#include "lines/remote_line_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hosted::RemoteLineState s;
  if (hosted::parse_remote_line_state(std::string(reinterpret_cast<const char*>(data), size), s)) {
    if (s.state.empty() || s.rate > 4000000 || s.data_bits < 5 || s.data_bits > 8) __builtin_trap();
    if (s.stop_bits != 1 && s.stop_bits != 2) __builtin_trap();
  }
  return 0;
}
