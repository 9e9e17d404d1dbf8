// What the wiring of this run gives the program besides its UARTs: the
// number of ports the command line wires and each UART's line settings
// (platform/run_settings.h).
#pragma once
#include <vector>

#include "lines/wiring_file.h"

namespace hosted {

// Keeps the settings of the UARTs just built. from_command_line: the
// command line wired them, so they are the run's ports. fallback (the
// command line's --baud, --format, --flow) fills what a wiring leaves out,
// except on a tap's ports, whose line the tap's own options and the
// application set.
void keep_given_settings(const std::vector<WiringLine>& lines, bool from_command_line, const LineOptions& fallback);
void forget_given_settings();

}  // namespace hosted
