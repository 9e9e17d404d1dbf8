// The monitor as one of Wireshark's extcap programs: Wireshark runs it to
// list its interface, the interface's link type and its configuration, and
// then to capture into a FIFO (that last call is a headless run with the
// live stream, see pcap_options).
#pragma once
#include <cstdio>

#include "service/command_line.h"

namespace hosted {

constexpr const char* EXTCAP_INTERFACE = "tapline";

// Answers --extcap-interfaces, --extcap-dlts and --extcap-config on out:
// true when the command line was one of those calls.
bool extcap_query(const CommandLine& cl, std::FILE* out);

}  // namespace hosted
