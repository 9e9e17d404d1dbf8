// The one thread that reads every descriptor line: a persistent epoll set
// of the lines' descriptors, each read as soon as the kernel has bytes for
// it and kept in that line's bounded ring with the time of the read (the
// byte's stamp: when it entered the process). The machine's thread takes
// them from the ring at its rounds, whatever it was busy with meanwhile, so
// a busy program never moves a stamp.
//
// A line's descriptor is armed once at a time (one-shot): after a read the
// thread arms it again only while its ring has room, so a program that does
// not take its bytes leaves the rest with the kernel (flow control works as
// before), and a hung-up descriptor (whose hang-up is level-triggered) is
// reported once, never spun on.
#pragma once
#include <cstddef>
#include <cstdint>

namespace hosted {

class LineReader;

// One line's registration. Made and dropped on the machine's thread.
class ReadSlot {
 public:
  ReadSlot() = default;
  ~ReadSlot() { stop(); }
  ReadSlot(const ReadSlot&) = delete;
  ReadSlot& operator=(const ReadSlot&) = delete;

  // Starts reading fd (non-blocking); a slot reads one descriptor at a time.
  void start(int fd);
  // Stops reading; what was read and not taken is dropped. Once it returns
  // the thread no longer touches fd, so the caller may close it.
  void stop();
  bool reading() const { return index_ >= 0; }
  int fd() const { return fd_; }

  // What the thread read, oldest first, up to most bytes: the bytes of one
  // read (or its first most), with the read's time in *stamp_ns (the
  // machine's real clock). 0 when nothing waits.
  size_t take(uint8_t* out, size_t most, uint64_t* stamp_ns);
  // The descriptor reported its end (end of file, a hang-up, an error) and
  // everything read before it has been taken.
  bool ended() const;
  // Bytes wait to be taken, or the end does.
  bool ready() const;
  // Whether a read into an empty ring wakes the machine's wait (on by
  // default); off while the machine comes by anyway.
  void set_wake(bool wake);

 private:
  int index_ = -1;
  int fd_ = -1;
};

// Whether the reading thread runs (it starts with the first slot).
bool line_reader_running();

}  // namespace hosted
