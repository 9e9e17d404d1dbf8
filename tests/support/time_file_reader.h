// Reading a capture's time file back, strictly: the first line a "# "
// comment, other comments anywhere, every other line "OFFSET SECONDS.MICROS".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct TimeRecord {
  uint64_t offset;
  uint64_t micros;  // since the Unix epoch
};

struct TimeFileText {
  std::string header;  // the first line, without its line end
  std::vector<TimeRecord> records;
};

// false (with the reason in why) when any line breaks the format or the
// last line has no line end.
bool parse_time_file(const std::string& text, TimeFileText& out, std::string* why = nullptr);
// The same for a file's content.
bool read_time_file(const std::string& path, TimeFileText& out, std::string* why = nullptr);

}  // namespace testing_support
