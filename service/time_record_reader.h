// The records of a time file read one after the other from a stream, for a
// pass over a capture of any length in little memory. Each line is read by
// the viewer's own record reader; this adds what an export must know that
// the viewer may shrug off: a line that is neither a record nor a comment,
// or offsets that go back, make the file damaged.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace hosted {

class TimeRecordReader {
 public:
  enum Result { record, end, damaged };

  // Reads from file (not owned; may be nullptr for no time file).
  explicit TimeRecordReader(std::FILE* file) : file_(file) {}
  // The next record; at damaged, what() says which line and why.
  Result next(uint64_t& offset, int64_t& micros);
  const std::string& what() const { return what_; }

 private:
  bool fill();

  std::FILE* file_;
  char block_[1 << 16];
  size_t have_ = 0, at_ = 0;
  uint64_t line_number_ = 0;
  bool any_ = false;
  uint64_t last_offset_ = 0;
  std::string line_;
  std::string what_;
};

}  // namespace hosted
