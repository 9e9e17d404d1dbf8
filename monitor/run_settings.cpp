// Settings for this run only, and the settings file's values kept for the save.
#include "monitor/run_settings.h"

#include <cstdint>

#include "monitor/port_rec.h"
#include "monitor/serial/port_control.h"
#include "platform/run_settings.h"

namespace {

// What the run gave one port; a flag per field it set.
struct GivenPort {
  bool addr, irq, baud, parity, word, stop, handshake;
  PortRec run;   // the values the run gave (baud as the start rounds it)
  PortRec file;  // the values the settings file (or the defaults) gave
};

GivenPort given[4];
int16_t file_port_count;
bool run_decides_count = false;
bool count_chosen = false;
bool geometry_chosen = false;

// The value goes to the live record and to the run's copy, so that keep_file_value can later tell
// an untouched field from one changed since.
template <typename T>
void give(bool& flag, T& field, T& run_copy, T value) {
  flag = true;
  field = value;
  run_copy = value;
}

// With N in the file and E given by the run, a record still at E goes back to N, while one changed
// to O keeps O. Choosing the run's own value again counts as untouched.
template <typename T>
void keep_file_value(bool flag, T& field, T run_value, T file_value) {
  if (flag && field == run_value) field = file_value;
}

void give_line(int i) {
  PortRec& p = ports[i];
  GivenPort& g = given[i];
  GivenLine line;
  // The lookup goes by address, so the run's address must already be in the record.
  if (!given_line(p.addr, &line)) return;
  if (line.baud) give(g.baud, p.baud, g.run.baud, line.baud);
  if (line.word) {
    give(g.word, p.word, g.run.word, line.word);
    give(g.parity, p.parity, g.run.parity, line.parity);
    give(g.stop, p.stop, g.run.stop, line.stop);
  }
  if (line.handshake) give(g.handshake, p.handshake, g.run.handshake, line.handshake);
  g.run.baud = makeable_rate(g.run.baud);
}

}  // namespace

bool apply_run_settings() {
  file_port_count = port_count;
  // Both copies are taken before a field changes; a second call would take the run's values for
  // the file's.
  for (int i = 0; i < 4; ++i) given[i] = GivenPort{false, false, false, false, false, false, false, ports[i], ports[i]};
  int n = run_port_count();
  run_decides_count = n > 0;
  if (run_decides_count) port_count = static_cast<int16_t>(n > 4 ? 4 : n);
  // Without a count from the run all four records can get line settings, also those past
  // port_count.
  for (int i = 0; i < (run_decides_count ? port_count : 4); ++i) {
    uint16_t addr = 0;
    int16_t irq = 0;
    if (run_decides_count && run_port_uart(i, &addr, &irq)) {
      give(given[i].addr, ports[i].addr, given[i].run.addr, addr);
      give(given[i].irq, ports[i].irq, given[i].run.irq, irq);
    }
    give_line(i);
  }
  return run_decides_count;
}

void note_layout_chosen(bool count_too) {
  geometry_chosen = true;
  // Once set it stays: a later resize, which passes false, does not undo a choice of the count.
  count_chosen = count_chosen || count_too;
}

void keep_file_settings() {
  for (int i = 0; i < 4; ++i) {
    PortRec& p = ports[i];
    const GivenPort& g = given[i];
    keep_file_value(g.addr, p.addr, g.run.addr, g.file.addr);
    keep_file_value(g.irq, p.irq, g.run.irq, g.file.irq);
    // Both sides are rounded, so a record that still holds the given rate unrounded matches too.
    if (g.baud && makeable_rate(p.baud) == g.run.baud) p.baud = g.file.baud;
    keep_file_value(g.parity, p.parity, g.run.parity, g.file.parity);
    keep_file_value(g.word, p.word, g.run.word, g.file.word);
    keep_file_value(g.stop, p.stop, g.run.stop, g.file.stop);
    keep_file_value(g.handshake, p.handshake, g.run.handshake, g.file.handshake);
    if (run_decides_count && !geometry_chosen) {
      p.top = g.file.top;
      p.bottom = g.file.bottom;
    }
  }
  if (run_decides_count && !count_chosen) port_count = file_port_count;
}
