// The UARTs that the command line wires in place of a wiring file.
#pragma once
#include <string>
#include <vector>

#include "service/command_line.h"
#include "lines/wiring_file.h"

namespace hosted {

// True when the command line names the wiring itself (WIRING arguments or
// taps), so that no wiring file is read.
bool command_line_wires(const CommandLine& cl);
// The UARTs for the command line: taps first, two ports each, then each
// WIRING, on COM1 onwards at the default addresses and IRQs (those of the
// built-in wiring), each with the line settings it carries after commas.
// line_number is the COM number. False with a message
// naming the port and its wiring when one cannot be wired.
bool command_line_wiring(const CommandLine& cl, std::vector<WiringLine>& out, std::string& error);

}  // namespace hosted
