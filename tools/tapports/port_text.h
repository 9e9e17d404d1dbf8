// The two outputs of tapports: a listing for people and a wiring file for
// the monitor. Names and USB strings come from the devices themselves, so
// control characters in them are shown escaped, never sent to the terminal.
#pragma once
#include <string>
#include <vector>

#include "port_info.h"

namespace tapports {

// The listing for people.
std::string listing_text(const std::vector<PortInfo>& ports);

// A wiring file for the monitor: the devices on COM1 onwards at the usual
// addresses and IRQs, by their stable links where they have one.
std::string wiring_text(const std::vector<PortInfo>& ports);

}  // namespace tapports
