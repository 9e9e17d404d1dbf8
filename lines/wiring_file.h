// The wiring file: which UARTs the machine has, where, on which interrupt
// line, and what each one's line side is wired to. One UART per line:
// address (hexadecimal, 0x optional), IRQ line (0 to 15), wiring; '#' starts
// a comment. COMn in "null-modem:COMn" is the n-th UART of the file. A tap
// takes two lines, "tap:LINE=LINK,..." and "tap-app:LINK" (tap_wiring.h).
// Any other wiring may carry line settings for its port after commas
// ("/dev/ttyUSB0,rate=115200,format=8E1,flow=H", line_options.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lines/line_backend.h"
#include "lines/line_options.h"

namespace hosted {

constexpr const char* WIRING_FILE_NAME = "tapline.ports";
constexpr size_t MAX_UARTS = 16;

struct WiringLine {
  uint16_t base = 0;
  int irq = 0;
  std::string wiring;    // without the line settings
  int line_number = 0;   // in the file; 0 for the built-in wiring
  LineOptions options;   // the line settings it carries for its port
};

// The largest wiring file read: far more than 16 lines with comments need.
constexpr size_t MAX_WIRING_FILE_BYTES = 1 << 20;

// Parses the whole file. On an error returns false with "line N: reason".
bool parse_wiring(const std::string& text, std::vector<WiringLine>& out, std::string& error);
// Why one wiring text is not a wiring, or "" when it is one.
std::string check_wiring(const std::string& wiring);
// What must hold between the UARTs of one machine: no overlapping
// addresses, no name wired twice, null-modem cables joined both ways, one
// application side per tap, naming a tap of the same wiring. Errors
// name the line number of the line concerned.
bool check_together(const std::vector<WiringLine>& lines, std::string& error);
// Four UARTs at 0x3F8/4, 0x2F8/3, 0x3E8/5 and 0x2E8/2 on pty:COM1 to pty:COM4.
std::vector<WiringLine> builtin_wiring();

// The backend for one wiring text (null-modem ends and tap ends still to be
// joined).
std::unique_ptr<LineBackend> make_backend(const std::string& wiring, std::string& error);

}  // namespace hosted
