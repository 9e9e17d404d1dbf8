// Capture sets of the unattended monitor. The capture module opens, writes
// and closes the files (and their tag and time files) as it does for the
// keys; this only decides when a set ends, under which names the next one
// begins, and says so in the log.
#include "monitor/capture_sets.h"

#include <cstdio>

#include "monitor/capture.h"
#include "monitor/port_rec.h"
#include "platform/line_state.h"
#include "platform/process.h"
#include "platform/unattended.h"

int16_t capture_sets_on = 0;

namespace {

constexpr unsigned RETRY_SECONDS = 60;

unsigned long long set_bytes = 0;  // the merged capture's length in this set
bool running[5] = {};              // the captures this set started
bool waiting_retry = false;        // a capture of the set failed; a new set is due in a minute

const char* record_name(int k) {
  static const char* const names[] = {"COM1", "COM2", "COM3", "COM4", "ALL"};
  return names[k];
}

void log_record(int k, const char* what, const char* detail) {
  char line[4300];
  std::snprintf(line, sizeof line, "%s: capture %s: %s", record_name(k), what, detail);
  log_line(line);
}

// The merged capture and each port that has a UART: a port nothing is wired
// to gets no file.
bool is_set_record(int k) {
  if (k == MERGED_CAPTURE) return true;
  LineReport r;
  return k < port_count && line_report(ports[k].addr, &r) == 0;
}

void close_set() {
  for (int k = 0; k <= MERGED_CAPTURE; ++k) {
    if (!running[k]) continue;
    running[k] = false;
    if (!ports[k].capture_on) continue;  // stopped on its own, told then
    capture_stop(k);
    log_record(k, "closed", capture_set_path(k));
  }
}

void retry_later() {
  log_line("capture: a new set in a minute");
  capture_set_due_in(RETRY_SECONDS);
  waiting_retry = true;
}

void begin_set() {
  set_bytes = 0;
  waiting_retry = false;
  if (!capture_set_begin(port_count)) {
    log_line("capture: no free names for a new set of captures");
    retry_later();
    return;
  }
  bool all = true;
  for (int k = 0; k <= MERGED_CAPTURE; ++k) {
    if (!is_set_record(k)) continue;
    const char* path = capture_set_path(k);
    if (capture_start(k, path, false) == FILE_OK) {
      running[k] = true;
      log_record(k, "started", path);
    } else {
      const char* why = capture_problem_text(k);
      char detail[4200];
      std::snprintf(detail, sizeof detail, "%s (%s)", path, why ? why : "cannot be created");
      log_record(k, "not started", detail);
      all = false;
    }
  }
  if (!all) retry_later();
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
  // A capture that stopped on its own (a write failed: a full disk, a file
  // system gone) is told once, and the whole set is begun anew later.
  for (int k = 0; k <= MERGED_CAPTURE; ++k) {
    if (!running[k] || ports[k].capture_on) continue;
    running[k] = false;
    const char* why = capture_problem_text(k);
    char detail[4200];
    std::snprintf(detail, sizeof detail, "%s (%s)", capture_set_path(k), why ? why : "a write failed");
    log_record(k, "stopped", detail);
    if (!waiting_retry) retry_later();
  }
}

void capture_sets_close() {
  close_set();
  capture_sets_on = 0;
}
