// The command-line options for Wireshark, kept apart from the others: the
// viewer's --pcapng export, the monitor's live stream and its extcap calls.
// Their table is appended to each program's own.
#pragma once
#include <string>
#include <vector>

#include "service/command_line.h"
#include "service/option_reader.h"

#define PCAP_MONITOR_HELP                                                                  \
  "  --pcapng PATH         write what the ports receive as pcapng for Wireshark: a file,\n" \
  "                        a FIFO, or - for standard output (with --headless)\n"          \
  "  --pcap-link LINK      user (link type 147, the default) or rtac (250, with the\n"    \
  "                        modem lines and line events)\n"                                \
  "  --frame-gap MS        silence that ends a packet (default 3.5 characters, >= 1 ms)\n" \
  "  --wiring WIRING       one more WIRING, given as an option\n"                         \
  "  --extcap-interfaces   (and --extcap-dlts, --extcap-config, --capture --fifo PATH)\n" \
  "                        the calls of Wireshark's extcap interface\n"
#define PCAP_VIEWER_HELP                                                                   \
  "  --pcapng OUT          write CAPTURE with its tag and time files as pcapng (OUT,\n"    \
  "                        or - for standard output) and exit\n"                          \
  "  --pcap-link LINK      user (link type 147, the default) or rtac (250)\n"

namespace hosted {

// The options of kind, to follow its own table.
const std::vector<OptionRule>& pcap_option_rules(MachineKind kind);

// base followed by the options of kind.
std::vector<OptionRule> with_pcap_options(const std::vector<OptionRule>& base, MachineKind kind);

// Applies option index of pcap_option_rules(kind) with its value; false
// with error for a bad value.
bool apply_pcap_option(MachineKind kind, int index, const std::string& value, CommandLine& cl, std::string& error);

// What these options need of the rest once all are read; an extcap capture
// runs headless into its FIFO.
bool check_pcap_options(MachineKind kind, CommandLine& cl, std::string& error);

}  // namespace hosted
