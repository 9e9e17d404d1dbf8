// Time file records from a stream: lines split here, read by the viewer.
#include "service/time_record_reader.h"

#include <cstring>

#include "viewer/time_file.h"

namespace hosted {
namespace {

// Longer lines are no record of this format (an offset, a time).
constexpr size_t LONGEST_LINE = 200;

bool is_blank_or_comment(const std::string& line) {
  size_t n = line.size();
  if (n > 0 && line[n - 1] == '\r') --n;
  return n == 0 || line[0] == '#';
}

}  // namespace

bool TimeRecordReader::fill() {
  if (file_ == nullptr) return false;
  have_ = std::fread(block_, 1, sizeof block_, file_);
  at_ = 0;
  return have_ > 0;
}

TimeRecordReader::Result TimeRecordReader::next(uint64_t& offset, int64_t& micros) {
  for (;;) {
    line_.clear();
    bool ended = false;
    while (!ended) {
      if (at_ == have_ && !fill()) break;
      const char* start = block_ + at_;
      const void* nl = std::memchr(start, '\n', have_ - at_);
      size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : have_ - at_;
      if (line_.size() + take > LONGEST_LINE) {
        what_ = "line " + std::to_string(line_number_ + 1) + " is too long for a record";
        return damaged;
      }
      line_.append(start, take);
      at_ += take;
      if (nl) {
        ++at_;
        ended = true;
      }
    }
    if (!ended && line_.empty()) return end;
    ++line_number_;
    uint64_t o;
    int64_t m;
    if (!viewer::parse_time_line(line_.data(), line_.size(), &o, &m)) {
      // A last line without its end was being written when the writer
      // stopped: what is not a whole record of it is left out.
      if (!ended) return end;
      if (is_blank_or_comment(line_)) continue;
      what_ = "line " + std::to_string(line_number_) + " is not a record (\"OFFSET SECONDS.MICROSECONDS\")";
      return damaged;
    }
    if (any_ && o < last_offset_) {
      what_ = "line " + std::to_string(line_number_) + " goes back to offset " + std::to_string(o);
      return damaged;
    }
    any_ = true;
    last_offset_ = o;
    offset = o;
    micros = m;
    return record;
  }
}

}  // namespace hosted
