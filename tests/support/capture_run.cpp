// The real monitor set up for capture runs.
#include "tests/support/own_files.h"
#include "tests/support/capture_run.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "monitor/config_file.h"
#include "monitor/port_rec.h"

namespace testing_support {

// Prepares a copy of the monitor with a configuration written for the run, then works it through
// its screen: keys go in, and screen rows tell when a step is done. The written window layout and
// the rows read back both rest on dividing 20 rows by count, so they must change together. count
// must be 1 to 4.
TermOptions monitor_copy_in(const std::string& dir, int count, int32_t baud, const char* handshakes) {
  TermOptions o = copy_on_terminal(dir);
  write_capture_config(dir, count, baud, handshakes);
  return o;
}

// With 3 ports the integer division gives 6 rows a port, so the status rows are 6, 12 and 18.
int default_status_row(int count, int i) { return (i + 1) * (20 / count); }

void write_capture_config(const std::string& dir, int count, int32_t baud, const char* handshakes) {
  set_defaults();
  port_count = static_cast<int16_t>(count);
  // One row of each share is kept for status: with 2 ports h is 9, and the windows take rows 1 to
  // 9 and 11 to 19.
  int h = 20 / count - 1;
  size_t letters = std::strlen(handshakes);
  for (int i = 0; i < 4; ++i) {
    ports[i].baud = baud;
    ports[i].handshake = static_cast<size_t>(i) < letters ? handshakes[i] : 'N';
    ports[i].top = static_cast<int16_t>(i < count ? i * (h + 1) + 1 : 0);
    ports[i].bottom = static_cast<int16_t>(i < count ? ports[i].top + h - 1 : 0);
  }
  // The entry after the last port gets the rows left below, 21 to 22 with 2 ports.
  if (count < 4) {
    ports[count].top = static_cast<int16_t>(ports[count - 1].bottom + 2);
    ports[count].bottom = 22;
  }
  save_config((dir + "/tapline.CFG").c_str());
}

bool open_all_captures(TermSession& s, int count) {
  namespace keys = testing_support::keys;
  s.send(keys::alt_pgdn);
  if (!s.wait_for_text("Capture merge window to file:")) return false;
  s.send(keys::enter);
  if (!s.wait_until([](const TermSession& t) { return t.row_cp437(23)[0] == '*'; })) return false;
  for (int i = 0; i < count; ++i) {
    s.send(keys::pgdn);
    // The number in the prompt also proves that the Down of the previous round has moved on to
    // this port.
    if (!s.wait_for_text("Capture window " + std::to_string(i + 1) + " to file:")) return false;
    s.send(keys::enter);
    int row = default_status_row(count, i);
    if (!s.wait_until([row](const TermSession& t) { return t.row_cp437(row)[0] == '*'; })) return false;
    s.send(keys::down);
  }
  return true;
}

long shown_count(const TermSession& s, int count, int i) {
  std::string digits = s.row_cp437(default_status_row(count, i)).substr(19, 10);
  size_t first = digits.find_first_not_of(' ');
  // A blank field or one starting with anything but a digit gives -1, which keeps it apart from a
  // count of 0.
  if (first == std::string::npos || digits[first] < '0' || digits[first] > '9') return -1;
  return std::strtol(digits.c_str() + first, nullptr, 10);
}

}  // namespace testing_support
