// Capture files. Each port can record what it receives into a file of its
// own, and the merged capture records the bytes of every monitored port in
// the order the main loop takes them, with a tag file holding, byte for
// byte, the digit of the port each byte came from. Beside each capture a
// time file records when its bytes came off the line. Files are written
// through the capture streams, one byte at a time, exactly as received, and
// reach the disk at least once a second. A capture whose write fails stops
// at once with what it had; the merged capture and its tag file are cut to
// one length.
#include "monitor/capture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/screen.h"
#include "monitor/form_editor.h"
#include "monitor/status_rows.h"
#include "monitor/port_rec.h"
#include "monitor/time_file.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/process.h"
#include "platform/live_stream.h"
#include "platform/time_stamps.h"

CaptureStream* tag_fp = nullptr;
char tag_name[PATH_SIZE];

namespace {

constexpr int NAME_WIDTH = 40;
// Written out when the oldest byte waiting is this old, and on a quiet line
// once its last byte is this old.
constexpr uint64_t FLUSH_EVERY_US = 500000;
constexpr uint64_t QUIET_US = 20000;

// What a running capture has besides its PortRec fields.
struct CaptureRec {
  char name[PATH_SIZE];
  char time_name[PATH_SIZE];
  FileIdentity ids[3];  // capture, tag (merged) and time file
  int id_count;
  bool timed;
  uint64_t last_put_us;
  uint64_t synced_length;  // the capture's bytes written when the disk was last asked to keep them
  uint64_t last_sync_us;
  FileProblem problem;
  bool refused;  // the problem came at the start, not while writing
};

CaptureStream streams[5];
CaptureStream tag_stream;
TimeFile time_files[5];
CaptureRec recs[5];
// Before this time a pass that is not idle finds nothing to write out or
// to sync: the earliest at which a byte waiting, or one put from now on,
// becomes FLUSH_EVERY_US old, or a capture's last sync does. Only idle
// passes look for quiet lines, and they always look. A capture that
// starts makes the next pass look.
uint64_t pass_due_us = 0;
char existing_name[PATH_SIZE];
// The name whose existence the name form has reported; a second commit of
// the same name by the same record replaces the files.
int confirm_k = -1;
char confirm_name[sizeof ports[0].capture_name];

// A name without any "." gets ".TXT", where the buffer has room for it.
void apply_txt_rule(char* name, size_t room) {
  if (std::strchr(name, '.') != nullptr) return;
  size_t length = std::strlen(name);
  if (length + 4 < room) std::memcpy(name + length, ".TXT", 5);
}

bool copy_name(char* out, const char* name) {
  size_t length = std::strlen(name);
  if (length == 0 || length >= PATH_SIZE) return false;
  std::memcpy(out, name, length + 1);
  return true;
}

bool same_identity(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.node == b.node; }

// Whether a running capture other than k writes the file with this identity.
bool used_by_other(int k, const FileIdentity& id) {
  for (int j = 0; j <= MERGED_CAPTURE; ++j) {
    if (j == k || !ports[j].capture_on) continue;
    for (int n = 0; n < recs[j].id_count; ++n)
      if (same_identity(recs[j].ids[n], id)) return true;
  }
  return false;
}

// Every stream of capture k, in the order they are closed.
int streams_of(int k, CaptureStream** out) {
  int n = 0;
  out[n++] = &streams[k];
  if (k == MERGED_CAPTURE) out[n++] = &tag_stream;
  if (recs[k].timed) out[n++] = &time_files[k].out;
  return n;
}

bool any_failed(int k, FileProblem* problem) {
  CaptureStream* list[3];
  int n = streams_of(k, list);
  for (int j = 0; j < n; ++j)
    if (list[j]->problem != FILE_OK) {
      *problem = list[j]->problem;
      return true;
    }
  return false;
}

// Writes out and closes every file of capture k. Uses the file operations
// only, so that it may also run as the process dies.
void close_files(int k) {
  CaptureStream* list[3];
  int n = streams_of(k, list);
  for (int j = 0; j < n; ++j) stream_flush(*list[j]);
  bool cut = streams[k].problem != FILE_OK || (k == MERGED_CAPTURE && tag_stream.problem != FILE_OK);
  uint64_t length = stream_written(streams[k]);
  if (k == MERGED_CAPTURE && cut) {
    // Whatever failed, the merged capture and its tag file keep one length.
    uint64_t b = stream_written(tag_stream);
    if (b < length) length = b;
    stream_cut(streams[k], length);
    stream_cut(tag_stream, length);
  } else if (cut) {
    length = stream_cut(streams[k], length);  // what the disk holds of it
  }
  // The time file holds no record of a byte the capture lost.
  if (cut && recs[k].timed) {
    TimeFile& t = time_files[k];
    uint64_t written = stream_written(t.out);
    uint64_t at = time_cut_position(t, length, written);
    if (at < written) stream_cut(t.out, at);
  }
  for (int j = 0; j < n; ++j) stream_close(*list[j]);
}

void close_record(int k) {
  PortRec& p = ports[k];
  if (!p.capture_on) return;
  close_files(k);
  FileProblem problem;
  if (any_failed(k, &problem)) {
    recs[k].problem = problem;
    recs[k].refused = false;
  }
  p.capture_fp = nullptr;
  p.capture_on = 0;
  if (k == MERGED_CAPTURE) tag_fp = nullptr;
}

// A write of capture k failed: it stops here, with what reached its files.
void fail_capture(int k) {
  close_record(k);
  draw_status();
  tell_capture_problem(k);
}

void flush_capture(int k) {
  CaptureStream* list[3];
  int n = streams_of(k, list);
  bool ok = true;
  for (int j = 0; j < n; ++j) ok = stream_flush(*list[j]) && ok;
  if (!ok) fail_capture(k);
}

// What reached the files is put on the disk itself (in the background)
// within FLUSH_EVERY_US of the last time, and no more often.
void sync_capture(int k, uint64_t now) {
  CaptureRec& r = recs[k];
  uint64_t written = stream_written(streams[k]);
  if (written == r.synced_length || now - r.last_sync_us < FLUSH_EVERY_US) return;
  CaptureStream* list[3];
  int n = streams_of(k, list);
  for (int j = 0; j < n; ++j) file_sync_soon(list[j]->handle);
  r.synced_length = written;
  r.last_sync_us = now;
}

// Out of line: a record is written for a few bytes in a thousand.
[[gnu::noinline]] void put_record(int k, uint64_t arrival, uint64_t now) {
  char line[48];
  // The calendar time is worked out afresh for each record from two clocks,
  // and the bytes of the merged capture come from several lines, so a record
  // could fall a microsecond or so behind the one before; a time file's
  // times never go back, so readers may search it.
  uint64_t at = calendar_us(arrival);
  TimeFile& t = time_files[k];
  if (at < t.last_written_us) at = t.last_written_us;
  t.last_written_us = at;
  size_t n = time_record(streams[k].length, at, line, sizeof line);
  time_keep_record(t, streams[k].length, t.out.length);
  stream_put_text(t.out, line, n, now);
}

// In line: it runs for every byte of every capture.
[[gnu::always_inline]] inline void put_byte(int k, int b, uint64_t arrival, uint64_t now) {
  if (recs[k].timed && time_wants_record(time_files[k], arrival)) put_record(k, arrival, now);
  stream_put(streams[k], static_cast<uint8_t>(b), now);
  recs[k].last_put_us = now;
}

// any_failed() without the reason, for every byte put.
bool failed_now(int k) {
  return streams[k].problem != FILE_OK || (k == MERGED_CAPTURE && tag_stream.problem != FILE_OK) ||
         (recs[k].timed && time_files[k].out.problem != FILE_OK);
}

const char* problem_words(FileProblem problem) {
  switch (problem) {
    case FILE_OK: return "";
    case FILE_EXISTS: return "file exists";
    case FILE_IS_LINK: return "name is a link";
    case FILE_IS_FIFO: return "name is a pipe";
    case FILE_IS_DEVICE: return "name is a device";
    case FILE_IS_DIRECTORY: return "name is a directory";
    case FILE_NO_DIRECTORY: return "no such directory";
    case FILE_NO_PERMISSION: return "permission denied";
    case FILE_DISK_FULL: return "disk full";
    case FILE_QUOTA: return "disk quota used up";
    case FILE_TOO_LARGE: return "file too large";
    case FILE_READ_ONLY: return "read-only disk";
    case FILE_IO_ERROR: return "I/O error";
    case FILE_BAD_NAME: return "bad file name";
    case FILE_SAME_FILE: return "file in use by a capture";
    case FILE_NO_NAME: return "no file name";
    case FILE_PROGRAMS_FILE: return "the settings or wiring file";
    case FILE_OTHER: break;
  }
  return "write failed";
}

// One name of a capture about to start: what is there must be a regular
// file that no running capture writes, or nothing; the names of one start
// must differ. Returns FILE_OK, FILE_EXISTS or the refusal.
FileProblem check_name(int k, const char* name, const char* const* earlier, int earlier_count) {
  for (int j = 0; j < earlier_count; ++j)
    if (std::strcmp(earlier[j], name) == 0) return FILE_SAME_FILE;
  // The settings file is written at Alt-X over whatever has its name.
  if (file_is_programs_own(name)) return FILE_PROGRAMS_FILE;
  FileProblem there = file_check(name);
  if (there != FILE_EXISTS) return there;
  FileIdentity id;
  if (file_identity_of(name, &id) && used_by_other(k, id)) return FILE_SAME_FILE;
  return FILE_EXISTS;
}

}  // namespace

FileProblem capture_problem(int k) { return k >= 0 && k <= MERGED_CAPTURE ? recs[k].problem : FILE_OK; }

void capture_forget_problem(int k) {
  if (k >= 0 && k <= MERGED_CAPTURE) recs[k].problem = FILE_OK;
}

const char* capture_existing_name() { return existing_name; }

const char* capture_problem_text(int k) {
  static char text[5][64];
  if (k < 0 || k > MERGED_CAPTURE || recs[k].problem == FILE_OK) return nullptr;
  std::snprintf(text[k], sizeof text[k], "%s %s: %s", k == MERGED_CAPTURE ? "Merged capture" : "Capture",
                recs[k].refused ? "refused" : "stopped", problem_words(recs[k].problem));
  return text[k];
}

FileProblem capture_start(int k, const char* path, bool replace) {
  if (k < 0 || k > MERGED_CAPTURE) return FILE_OTHER;
  if (ports[k].capture_on) return FILE_SAME_FILE;
  CaptureRec& r = recs[k];
  r.problem = FILE_OK;
  r.refused = true;
  r.id_count = 0;
  r.timed = time_files_wanted();
  if (!copy_name(r.name, path)) return r.problem = FILE_BAD_NAME;

  // Every name is looked at before any file is created or emptied; the
  // capture's own name first, so a name that is another capture's file is
  // refused as such before its companions are formed.
  const char* names[3];
  CaptureStream* list[3];
  int n = 0;
  names[n] = r.name;
  list[n++] = &streams[k];
  FileProblem verdict = FILE_OK;
  for (int j = 0; j < 3; ++j) {
    if (j == n) {
      bool named = true;
      if (n == 1 && k == MERGED_CAPTURE) {
        named = make_tag_name(r.name, tag_name, sizeof tag_name);
        names[n] = tag_name;
        list[n++] = &tag_stream;
      } else if (r.timed && names[n - 1] != r.time_name) {
        named = make_time_name(r.name, r.time_name, sizeof r.time_name);
        names[n] = r.time_name;
        list[n++] = &time_files[k].out;
      } else {
        break;
      }
      if (!named) return r.problem = FILE_BAD_NAME;
    }
    FileProblem there = check_name(k, names[j], names, j);
    if (there == FILE_EXISTS && !replace && verdict == FILE_OK) {
      copy_name(existing_name, names[j]);
      verdict = FILE_EXISTS;
    } else if (there != FILE_EXISTS && there != FILE_OK) {
      return r.problem = there;
    }
  }
  if (verdict != FILE_OK) return r.problem = verdict;

  for (int j = 0; j < n; ++j) {
    FileProblem problem = FILE_OK;
    FileIdentity id{};
    bool clash = false;
    if (stream_open(*list[j], names[j], replace, &problem)) {
      // Two names of this start, or a name and a running capture's file,
      // may still be one file under names that differ.
      clash = !file_identity(list[j]->handle, &id) || used_by_other(k, id);
      for (int m = 0; m < r.id_count && !clash; ++m) clash = same_identity(r.ids[m], id);
      if (clash) {
        stream_close(*list[j]);
        problem = FILE_SAME_FILE;
      }
    }
    if (problem != FILE_OK) {
      for (int m = 0; m < j; ++m) stream_close(*list[m]);
      return r.problem = problem;
    }
    r.ids[r.id_count++] = id;
  }

  uint64_t now = clock_us();
  if (r.timed) {
    TimeFile& t = time_files[k];
    t.any = false;
    t.last_byte_us = t.last_record_us = t.last_written_us = 0;
    t.kept_count = t.kept_next = 0;
    char header[PATH_SIZE + 96];
    size_t length = time_header(r.name, "tapline", program_version_text(), calendar_us(now), header, sizeof header);
    stream_put_text(t.out, header, length, now);
  }
  r.refused = false;
  r.last_put_us = now;
  r.synced_length = 0;
  r.last_sync_us = now;
  pass_due_us = 0;
  ports[k].capture_fp = &streams[k];
  ports[k].capture_on = 1;
  if (k == MERGED_CAPTURE) tag_fp = &tag_stream;
  set_shutdown_handler(close_all_captures);
  set_crash_handler(capture_last_words);
  return FILE_OK;
}

void capture_stop(int k) {
  if (k >= 0 && k <= MERGED_CAPTURE) close_record(k);
}

void toggle_capture(int k) {
  if (capture_pending != -1 || k < 0 || k > MERGED_CAPTURE) return;
  if (ports[k].capture_on) {
    close_record(k);
    draw_status();
    return;
  }
  capture_forget_problem(k);
  confirm_k = -1;
  char prompt[32];
  if (k == MERGED_CAPTURE)
    std::snprintf(prompt, sizeof prompt, "Capture merge window to file: ");
  else
    std::snprintf(prompt, sizeof prompt, "Capture window %d to file: ", k + 1);
  open_form(23, "S", 23 * 80, prompt, ports[k].capture_name, NAME_WIDTH);
  // At most the field's 40 characters are stored, so ".TXT" always fits
  // behind them. (A 40-character name shown with the ".TXT" it got is cut
  // back to its 40 characters and gets ".TXT" again.)
  form_fields[0].room = NAME_WIDTH + 1;
  static_assert(sizeof ports[0].capture_name >= NAME_WIDTH + 4 + 1, "room for .TXT");
  capture_pending = static_cast<int16_t>(k);
}

int open_capture(int k) {
  if (k < 0 || k > MERGED_CAPTURE || ports[k].capture_on) return 0;
  PortRec& p = ports[k];
  size_t length = std::strlen(p.capture_name);
  if (length == 0 || p.capture_name[length - 1] == '/') {
    // No name: refused, not made the hidden ".TXT".
    confirm_k = -1;
    recs[k].problem = FILE_NO_NAME;
    recs[k].refused = true;
    tell_capture_problem(k);
    return 0;
  }
  apply_txt_rule(p.capture_name, sizeof p.capture_name);
  bool replace = confirm_k == k && std::strcmp(confirm_name, p.capture_name) == 0;
  confirm_k = -1;
  FileProblem result = capture_start(k, p.capture_name, replace);
  if (result != FILE_OK && result != FILE_EXISTS) tell_capture_problem(k);
  if (result != FILE_EXISTS) return 0;
  // Nothing is emptied on the first commit: the form stays and says why.
  recs[k].problem = FILE_OK;
  confirm_k = k;
  std::snprintf(confirm_name, sizeof confirm_name, "%s", p.capture_name);
  char text[160];
  std::snprintf(text, sizeof text, "%.40s exists: Enter again to overwrite it, Esc to keep it", existing_name);
  put_fmt(24 * 80, ports[0].color1, "%-80.80s", text);
  return 1;
}

uint64_t byte_arrival_us(int i) {
  // When the byte comrecv just took entered the process, kept with it.
  return ports[i].rx_taken_us != 0 ? ports[i].rx_taken_us : clock_us();
}

void capture_byte(int i, int b) {
  if (i < 0 || i > 3) return;
  bool own = ports[i].capture_on, merged = ports[MERGED_CAPTURE].capture_on, live = live_stream_on();
  if (!own && !merged && !live) return;
  uint64_t now = clock_us();
  uint64_t arrival =
      live || (own && recs[i].timed) || (merged && recs[MERGED_CAPTURE].timed) ? byte_arrival_us(i) : now;
  if (live) live_stream_byte(i, ports[i].addr, b, arrival);
  if (own) {
    put_byte(i, b, arrival, now);
    if (failed_now(i)) fail_capture(i);
  }
  if (merged && ports[MERGED_CAPTURE].capture_on) {
    put_byte(MERGED_CAPTURE, b, arrival, now);
    stream_put(tag_stream, static_cast<uint8_t>('0' + i), now);
    if (failed_now(MERGED_CAPTURE)) fail_capture(MERGED_CAPTURE);
  }
}

namespace {

// capture_pass for a pass with a capture open. Kept apart, so that the
// passes with none (a monitor that only shows its lines) cost next to
// nothing.
// Whether capture k holds bytes not yet written out (its time file's too).
bool bytes_waiting(int k) { return streams[k].fill != 0 || (recs[k].timed && time_files[k].out.fill != 0); }

// When the oldest of them was put: the capture's own, else its time file's.
uint64_t waiting_since(int k) { return streams[k].fill ? streams[k].pending_since : time_files[k].out.pending_since; }

[[gnu::noinline]] void pass_open_captures(bool idle) {
  const uint64_t now = clock_us();
  if (!idle && now < pass_due_us) return;
  uint64_t due = now + FLUSH_EVERY_US;
  for (int k = 0; k <= MERGED_CAPTURE; ++k) {
    if (!ports[k].capture_on) continue;
    if (bytes_waiting(k) || stream_written(streams[k]) != recs[k].synced_length) {
      bool quiet = idle && now - recs[k].last_put_us >= QUIET_US;
      if (bytes_waiting(k) && (quiet || now - waiting_since(k) >= FLUSH_EVERY_US)) flush_capture(k);
      if (!ports[k].capture_on) continue;
      sync_capture(k, now);
    }
    if (bytes_waiting(k)) due = std::min(due, waiting_since(k) + FLUSH_EVERY_US);
    due = std::min(due, recs[k].last_sync_us + FLUSH_EVERY_US);
  }
  pass_due_us = due;
}

}  // namespace

void capture_pass(bool idle) {
  static_assert(MERGED_CAPTURE == 4, "the records with a capture");
  live_stream_tick();
  if (ports[0].capture_on | ports[1].capture_on | ports[2].capture_on | ports[3].capture_on |
      ports[MERGED_CAPTURE].capture_on)
    pass_open_captures(idle);
}

void close_captures_at_exit() {
  for (int i = 0; i < port_count && i < MERGED_CAPTURE; ++i) close_record(i);
  close_record(MERGED_CAPTURE);
}

void close_all_captures() {
  for (int k = 0; k <= MERGED_CAPTURE; ++k) close_record(k);
}

void capture_last_words() {
  for (int i = 0; i < MERGED_CAPTURE; ++i)
    if (ports[i].capture_on) {
      ports[i].capture_on = 0;
      close_files(i);
    }
  if (ports[MERGED_CAPTURE].capture_on) {
    ports[MERGED_CAPTURE].capture_on = 0;
    close_files(MERGED_CAPTURE);
  }
}
