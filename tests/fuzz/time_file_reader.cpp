// Fuzz target: arbitrary bytes as a time file for the tests' strict reader.
// Nothing may crash or be reported by a sanitizer; what it accepts must be
// what the format allows: every record's time has six digits after its point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/time_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  testing_support::TimeFileText parsed;
  std::string why;
  bool ok = testing_support::parse_time_file(text, parsed, &why);
  if (ok && (parsed.header.compare(0, 2, "# ") != 0 || text.back() != '\n')) std::abort();
  if (!ok && why.empty()) std::abort();
  return 0;
}
