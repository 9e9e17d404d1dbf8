// A buffered output stream for capture files: bytes are put one at a time
// into a buffer of the stream's own and written out in blocks. A write that
// fails leaves what reached the file (an exact prefix of what was put) and
// ends the stream's writing for good: nothing is put after a failure, so a
// file never gets a hole.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/output_files.h"

struct CaptureStream {
  int handle;             // -1 while closed
  FileProblem problem;    // the first failure; FILE_OK while writing works
  uint32_t fill;          // bytes in buffer not yet written
  uint64_t length;        // bytes put since the stream was opened
  uint64_t pending_since; // clock_us() when the oldest unwritten byte was put
  uint8_t buffer[8192];
};

// Opens path as an empty stream (see file_create for replace). false with
// *problem set when the file cannot be had; the stream stays closed.
bool stream_open(CaptureStream& s, const char* path, bool replace, FileProblem* problem);

// Writes the buffer out. false when the stream has failed (now or before).
bool stream_flush(CaptureStream& s);

// Puts one byte; the buffer is written out when full. Does nothing on a
// stream that has failed.
inline void stream_put(CaptureStream& s, uint8_t byte, uint64_t now_us) {
  if (s.fill == sizeof s.buffer && !stream_flush(s)) return;
  if (s.problem != FILE_OK) return;
  if (s.fill == 0) s.pending_since = now_us;
  s.buffer[s.fill++] = byte;
  ++s.length;
}
// Puts a block of bytes the same way.
void stream_put_text(CaptureStream& s, const char* text, size_t n, uint64_t now_us);

// Bytes of the stream that are in the file.
inline uint64_t stream_written(const CaptureStream& s) { return s.length - s.fill; }

// Writes out what is left and closes the file. false when anything failed.
bool stream_close(CaptureStream& s);

// After a failure: drops what was not written and cuts the file to length
// bytes when it holds more. Returns the file's length afterwards.
uint64_t stream_cut(CaptureStream& s, uint64_t length);

inline bool stream_is_open(const CaptureStream& s) { return s.handle >= 0; }
