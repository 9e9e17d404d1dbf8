// Export of a capture to pcapng. The capture and its tag file are read side
// by side in blocks, the time file a record at a time, so memory stays
// small whatever the files' length. A byte's time is that of the time
// file's record at or before it; a port's packet ends where the records
// put its next byte 5 ms or more after the byte before it (the time file
// records every such gap), or 100 ms after the packet's first byte.
// Without a time file a port's packet ends where another port's byte comes.
// The file is written under a temporary name beside out and renamed when
// whole.
#include "service/pcapng_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/dir_search.h"
#include "service/packet_framer.h"
#include "service/time_record_reader.h"
#include "viewer/tag_name.h"

namespace hosted {
namespace {

constexpr size_t BLOCK_BYTES = 1 << 20;
constexpr size_t OUTPUT_BYTES = 1 << 20;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct Failure {
  std::string text;
};

// A companion of the capture, by the names the viewer tries in turn.
File open_companion(const std::string& capture, const char* suffix, std::string& name) {
  char path[PATH_SIZE + 4];
  for (int choice = 0; choice < viewer::COMPANION_CHOICES; ++choice) {
    if (!viewer::companion_choice(capture.c_str(), choice, suffix, path, sizeof path)) continue;
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    name = path;
    return File(std::fopen(path, "rb"));
  }
  return nullptr;
}

// The port of a capture without a tag file, from the names the monitor
// gives a port's own capture: COM2-... unattended, CAPMON2... at the keys.
int port_from_name(const std::string& capture) {
  size_t slash = capture.rfind('/');
  std::string base = capture.substr(slash == std::string::npos ? 0 : slash + 1);
  for (const char* prefix : {"COM", "CAPMON"}) {
    size_t n = std::strlen(prefix);
    if (base.size() > n && base.compare(0, n, prefix) == 0 && base[n] >= '1' && base[n] <= '4' &&
        (base.size() == n + 1 || !(base[n + 1] >= '0' && base[n + 1] <= '9')))
      return base[n] - '1';
  }
  return -1;
}

std::string errno_words(int err) { return std::strerror(err); }

// The end of the run of tag t from at on, before stop: eight tags a step.
size_t run_end(const uint8_t* tags, size_t at, size_t stop, uint8_t t) {
  const uint64_t all = 0x0101010101010101ull * t;
  while (at + 8 <= stop) {
    uint64_t word;
    std::memcpy(&word, tags + at, 8);
    if (uint64_t differ = word ^ all) return at + static_cast<size_t>(__builtin_ctzll(differ) / 8);
    at += 8;
  }
  while (at < stop && tags[at] == t) ++at;
  return at;
}

// The output: a temporary file beside out (or standard output), written in
// large blocks.
class Output {
 public:
  explicit Output(const std::string& out) : out_(out) {
    buffer_.reserve(OUTPUT_BYTES + 2 * PCAP_MAX_PACKET);
    if (out == "-") {
      fd_ = STDOUT_FILENO;
      return;
    }
    temp_ = out + ".partXXXXXX";
    fd_ = ::mkstemp(temp_.data());
    if (fd_ < 0) {
      int e = errno;
      temp_.clear();
      throw Failure{out + ": cannot be written: " + errno_words(e)};
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }
  ~Output() {
    if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  std::string& buffer() { return buffer_; }
  void maybe_write() {
    if (buffer_.size() >= OUTPUT_BYTES) write_out();
  }
  void write_out() {
    size_t done = 0;
    while (done < buffer_.size()) {
      ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw Failure{out_ + ": write failed: " + errno_words(n < 0 ? errno : ENOSPC)};
      done += static_cast<size_t>(n);
    }
    buffer_.clear();
  }
  void commit() {
    write_out();
    if (temp_.empty()) return;
    if (::close(fd_) != 0) {
      fd_ = -1;
      throw Failure{out_ + ": write failed: " + errno_words(errno)};
    }
    fd_ = -1;
    if (::rename(temp_.c_str(), out_.c_str()) != 0) throw Failure{out_ + ": cannot be written: " + errno_words(errno)};
    temp_.clear();
  }

 private:
  std::string out_, temp_;
  int fd_ = -1;
  std::string buffer_;
};

class Exporter {
 public:
  Exporter(const std::string& capture, PcapLink link, const std::string& out_name, Output& out)
      : capture_(capture), link_(link), out_name_(out_name), out_(out) {}

  void run(std::FILE* err) {
    data_ = File(std::fopen(capture_.c_str(), "rb"));
    struct stat st;
    if (!data_ || ::fstat(fileno(data_.get()), &st) != 0)
      throw Failure{capture_ + ": cannot be read: " + errno_words(errno)};
    if (!S_ISREG(st.st_mode)) throw Failure{capture_ + ": not a capture file"};
    struct stat os;
    if (out_name_ != "-" && ::stat(out_name_.c_str(), &os) == 0 && os.st_dev == st.st_dev && os.st_ino == st.st_ino)
      throw Failure{out_name_ + ": is the capture itself"};
    uint64_t size = static_cast<uint64_t>(st.st_size);
    std::string tag_name, time_name;
    tags_ = open_companion(capture_, "MRG", tag_name);
    if (!tags_) {
      own_port_ = port_from_name(capture_);
      if (own_port_ < 0)
        throw Failure{capture_ + ": no tag file beside it (" + companion(capture_, "MRG") +
                      "), and its name is not that of a port's own capture (COMn-... or CAPMONn...)"};
    } else {
      struct stat ts;
      if (::fstat(fileno(tags_.get()), &ts) != 0 || static_cast<uint64_t>(ts.st_size) != size)
        throw Failure{tag_name + ": the tag file does not match the capture (" + std::to_string(ts.st_size) +
                      " tags for " + std::to_string(size) + " bytes)"};
    }
    times_file_ = open_companion(capture_, "TIM", time_name);
    if (!times_file_)
      std::fprintf(err, "taprdr: no time file (%s): packet times count from 0, and a port's packet ends "
                        "where another port's byte comes\n", companion(capture_, "TIM").c_str());
    time_name_ = time_name;
    TimeRecordReader times(times_file_.get());
    PacketFramer framer([this](const FramedPacket& p) { write_packet(p); });
    put_section_header(out_.buffer());

    std::vector<uint8_t> data(BLOCK_BYTES), tag(BLOCK_BYTES);
    bool timed = times_file_ != nullptr;
    bool have_next = timed && take_record(times);
    // Bytes before the first record take its time.
    if (have_next) now_us_ = next_us_;
    int previous = -1;
    for (uint64_t pos = 0; pos < size;) {
      size_t want = size - pos < BLOCK_BYTES ? static_cast<size_t>(size - pos) : BLOCK_BYTES;
      size_t got = std::fread(data.data(), 1, want, data_.get());
      if (got != want) throw Failure{capture_ + ": read failed (the file shrank?)"};
      if (tags_) {
        if (std::fread(tag.data(), 1, got, tags_.get()) != got) throw Failure{tag_name + ": read failed"};
      } else {
        std::memset(tag.data(), '0' + own_port_, got);
      }
      for (size_t i = 0; i < got;) {
        while (have_next && next_offset_ <= pos + i) {
          now_us_ = next_us_;
          framer.advance(now_us_);
          have_next = take_record(times);
        }
        uint8_t t = tag[i];
        if (t < '0' || t > '3')
          throw Failure{tag_name + ": damaged: byte " + std::to_string(pos + i) + " names no port"};
        size_t stop = got;
        if (have_next && next_offset_ - pos < stop) stop = static_cast<size_t>(next_offset_ - pos);
        size_t j = run_end(tag.data(), i + 1, stop, t);
        int port = t - '0';
        if (!timed && previous >= 0 && previous != port) framer.end_packet(previous);
        previous = port;
        framer.add(port, data.data() + i, j - i, now_us_);
        out_.maybe_write();
        i = j;
      }
      pos += got;
    }
    framer.finish();
    if (std::fgetc(data_.get()) != EOF) throw Failure{capture_ + ": the file grew while it was exported"};
  }

 private:
  static std::string companion(const std::string& capture, const char* suffix) {
    char path[PATH_SIZE + 4];
    if (!viewer::companion_choice(capture.c_str(), 0, suffix, path, sizeof path)) return "?";
    return path;
  }

  bool take_record(TimeRecordReader& times) {
    uint64_t offset;
    int64_t micros;
    switch (times.next(offset, micros)) {
      case TimeRecordReader::record:
        next_offset_ = offset;
        next_us_ = micros > 0 ? static_cast<uint64_t>(micros) : 0;
        return true;
      case TimeRecordReader::end:
        return false;
      case TimeRecordReader::damaged:
        break;
    }
    throw Failure{time_name_ + ": damaged: " + times.what()};
  }

  void write_packet(const FramedPacket& p) {
    if (interface_of_[p.port] < 0) {
      interface_of_[p.port] = interfaces_++;
      std::string name = "COM" + std::to_string(p.port + 1);
      put_interface(out_.buffer(), link_, name, name + " in the capture " + capture_);
    }
    put_packet(out_.buffer(), link_, static_cast<uint32_t>(interface_of_[p.port]), p.time_us,
               reinterpret_cast<const uint8_t*>(p.bytes.data()), p.bytes.size(), p.event, p.lines);
  }

  std::string capture_;
  PcapLink link_;
  std::string out_name_;
  Output& out_;
  File data_, tags_, times_file_;
  std::string time_name_;
  int own_port_ = -1;
  int interface_of_[FRAMED_PORTS] = {-1, -1, -1, -1};
  int interfaces_ = 0;
  uint64_t now_us_ = 0;
  uint64_t next_offset_ = 0, next_us_ = 0;
};

}  // namespace

int export_pcapng(const std::string& out, const std::string& capture, PcapLink link, std::FILE* err) {
  try {
    Output output(out);
    Exporter exporter(capture, link, out, output);
    exporter.run(err);
    output.commit();
    return 0;
  } catch (const Failure& f) {
    std::fprintf(err, "taprdr: %s\n", f.text.c_str());
    return 2;
  }
}

}  // namespace hosted
