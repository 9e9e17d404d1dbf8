// Gathers the serial devices through libserialport's enumeration, adds the
// stable links udev made for them and whether we may open them. Nothing is
// opened here: opening a serial device raises its DTR and RTS.
#pragma once
#include <string>
#include <vector>

#include "port_info.h"

namespace tapports {

// The machine's serial devices, USB adapters first, each kind by name.
// Returns false with a reason when the enumeration itself failed.
bool list_ports(std::vector<PortInfo>& ports, std::string& error);

}  // namespace tapports
