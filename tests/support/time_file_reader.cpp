// The strict time file reader of the tests.
#include "tests/support/time_file_reader.h"

#include <fstream>
#include <sstream>

namespace testing_support {
namespace {

// Reads decimal digits at p (at least one, at most max_digits); false when none.
bool read_digits(const std::string& line, size_t& p, size_t max_digits, uint64_t& value) {
  size_t start = p;
  value = 0;
  // Stopping at max_digits leaves a surplus digit at p, so the caller's next check rejects the
  // line.
  while (p < line.size() && line[p] >= '0' && line[p] <= '9' && p - start < max_digits) {
    value = value * 10 + static_cast<uint64_t>(line[p] - '0');
    ++p;
  }
  return p > start;
}

bool fail(std::string* why, size_t line_number, const char* text) {
  if (why) *why = "line " + std::to_string(line_number) + ": " + text;
  return false;
}

}  // namespace

bool parse_time_file(const std::string& text, TimeFileText& out, std::string* why) {
  // Clearing out first drops old contents; after a failure it still holds the records read before
  // the bad line.
  out = TimeFileText{};
  size_t pos = 0;
  size_t number = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    ++number;
    if (end == std::string::npos) return fail(why, number, "no line end");
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (number == 1) {
      // A shorter line such as "#" also compares unequal and fails.
      if (line.compare(0, 2, "# ") != 0) return fail(why, number, "no header comment");
      out.header = line;
      continue;
    }
    if (!line.empty() && line[0] == '#') continue;
    size_t p = 0;
    uint64_t offset, seconds, micros;
    // Nineteen digits cannot overflow 64 bits; a twentieth fails the blank check below.
    if (!read_digits(line, p, 19, offset)) return fail(why, number, "no offset");
    if (p >= line.size() || line[p++] != ' ') return fail(why, number, "no blank after the offset");
    if (!read_digits(line, p, 12, seconds)) return fail(why, number, "no seconds");
    if (p >= line.size() || line[p++] != '.') return fail(why, number, "no point");
    size_t micro_start = p;
    // Fewer than six digits fail here, a seventh at the length check below.
    if (!read_digits(line, p, 6, micros) || p - micro_start != 6) return fail(why, number, "not six digits");
    if (p != line.size()) return fail(why, number, "more after the time");
    // Twelve digits of seconds times 1000000 stay below 10^18, so the sum fits. "10 5.000250"
    // becomes offset 10, micros 5000250.
    out.records.push_back({offset, seconds * 1000000 + micros});
  }
  if (number == 0) return fail(why, 1, "empty");
  return true;
}

bool read_time_file(const std::string& path, TimeFileText& out, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (why) *why = "cannot open " + path;
    return false;
  }
  std::stringstream buffer;
  // An empty file sets the stream's failbit here, but str() still gives "", which the parser
  // reports as "empty".
  buffer << in.rdbuf();
  return parse_time_file(buffer.str(), out, why);
}

}  // namespace testing_support
