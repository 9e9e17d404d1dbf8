// Capture streams over the platform's output files.
#include "monitor/capture_stream.h"

#include <cstring>

// Moves bytes through a stream's buffer into its file, keeping length equal to the bytes in the
// file plus fill. stream_open resets that state, stream_put calls stream_flush when the buffer is
// full, and stream_close flushes the rest. A problem stored by a write stops later flushes until
// the stream is opened again.
bool stream_open(CaptureStream& s, const char* path, bool replace, FileProblem* problem) {
  s.handle = file_create(path, replace, problem);
  s.problem = FILE_OK;
  s.fill = 0;
  s.length = 0;
  s.pending_since = 0;
  return s.handle >= 0;
}

bool stream_flush(CaptureStream& s) {
  if (s.problem != FILE_OK || s.handle < 0) return false;
  if (s.fill == 0) return true;
  size_t done = file_write(s.handle, s.buffer, s.fill, &s.problem);
  if (done < s.fill) {
    // What did not reach the file is gone from the stream as well: the
    // stream's length is the file's.
    s.length -= s.fill;
    // With length 10000, fill 8192 and done 5000, length becomes 1808 + 5000 = 6808.
    s.length += done;
    s.fill = 0;
    return false;
  }
  s.fill = 0;
  return true;
}

void stream_put_text(CaptureStream& s, const char* text, size_t n, uint64_t now_us) {
  for (size_t i = 0; i < n; ++i) stream_put(s, static_cast<uint8_t>(text[i]), now_us);
}

bool stream_close(CaptureStream& s) {
  if (s.handle < 0) return s.problem == FILE_OK;
  stream_flush(s);
  bool ok = s.problem == FILE_OK;
  if (!file_close(s.handle)) {
    if (s.problem == FILE_OK) s.problem = FILE_IO_ERROR;
    ok = false;
  }
  s.handle = -1;
  s.fill = 0;
  return ok;
}

uint64_t stream_cut(CaptureStream& s, uint64_t length) {
  s.length -= s.fill;
  s.fill = 0;
  if (s.handle < 0) return s.length;
  int64_t on_disk = file_length(s.handle);
  // A file already shorter than length is left as it is.
  if (on_disk > static_cast<int64_t>(length) && file_cut(s.handle, length)) on_disk = static_cast<int64_t>(length);
  if (on_disk >= 0) s.length = static_cast<uint64_t>(on_disk);
  return s.length;
}
