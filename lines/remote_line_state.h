// What a remote line's retained state (the line report another monitor
// publishes on PREFIX/COMn/state) says: its state, rate, format and the
// modem lines its port hears.
#pragma once
#include <cstdint>
#include <string>

namespace hosted {

struct RemoteLineState {
  std::string state;  // "up", "down", "stopped", ...
  uint32_t rate = 0;  // 0: not set yet
  int data_bits = 8;
  char parity = 'N';
  int stop_bits = 1;
  bool cts = false, dsr = false, ri = false, cd = false;
};

// Reads the fields of such a report; false when it has no state or its
// rate or format are not plain ("rate":N up to 4000000, "format":"8N1"
// with 5 to 8 data bits, N/O/E/M/S, 1 or 2 stop bits). Fields missing
// otherwise keep their defaults.
bool parse_remote_line_state(const std::string& json, RemoteLineState& out);

}  // namespace hosted
