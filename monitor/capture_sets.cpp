// Capture sets of the unattended monitor. The capture module opens, writes
// and closes the files as it does for the keys; this only decides when a
// set ends, under which names the next one begins, and says so in the log.
#include "monitor/capture_sets.h"

#include <cstdio>

#include "monitor/capture.h"
#include "monitor/port_rec.h"
#include "platform/process.h"
#include "platform/unattended.h"

int16_t capture_sets_on = 0;

namespace {

constexpr int MERGED = 4;
constexpr unsigned RETRY_SECONDS = 60;

unsigned long long set_bytes = 0;  // the merged capture's length in this set
bool failure_told = false;         // the failed set was logged; waiting to retry

const char* record_name(int k) {
  static const char* const names[] = {"COM1", "COM2", "COM3", "COM4", "ALL"};
  return names[k];
}

void log_record(int k, const char* what, const char* path) {
  char line[4200];
  std::snprintf(line, sizeof line, "%s: capture %s: %s", record_name(k), what, path);
  log_line(line);
}

bool is_set_record(int k) { return k == MERGED || k < port_count; }

void close_set() {
  for (int k = 0; k <= MERGED; ++k) {
    if (!is_set_record(k) || !ports[k].capture_on) continue;
    bool failed = capture_failed(k);
    close_capture(k);
    log_record(k, failed ? "closed after a failed write" : "closed", capture_set_path(k));
  }
}

void begin_set() {
  set_bytes = 0;
  failure_told = false;
  if (!capture_set_begin(port_count)) {
    log_line("capture: no free names for a new set of captures; trying again in a minute");
    capture_set_due_in(RETRY_SECONDS);
    failure_told = true;
    return;
  }
  bool all = true;
  for (int k = 0; k <= MERGED; ++k) {
    if (!is_set_record(k)) continue;
    if (open_capture_path(k, capture_set_path(k)) == 0) {
      log_record(k, "started", capture_set_path(k));
    } else {
      log_record(k, "cannot be created", capture_set_path(k));
      all = false;
    }
  }
  if (!all) {
    log_line("capture: trying the set again in a minute");
    capture_set_due_in(RETRY_SECONDS);
    failure_told = true;
  }
  set_shutdown_handler(capture_sets_close);
}

void next_set() {
  close_set();
  begin_set();
}

}  // namespace

void capture_sets_start() {
  capture_sets_on = 1;
  begin_set();
}

void capture_sets_before_byte() {
  unsigned long long limit = capture_set_limit();
  if ((limit && set_bytes >= limit) || capture_set_due()) next_set();
  ++set_bytes;
}

void capture_sets_tick() {
  if (capture_set_due()) {
    next_set();
    return;
  }
  if (failure_told) return;
  for (int k = 0; k <= MERGED; ++k) {
    if (!is_set_record(k) || !capture_failed(k)) continue;
    log_record(k, "stopped: a write failed (disk full?); a new set in a minute", capture_set_path(k));
    failure_told = true;
    capture_set_due_in(RETRY_SECONDS);
  }
}

void capture_sets_close() {
  close_set();
  capture_sets_on = 0;
}
