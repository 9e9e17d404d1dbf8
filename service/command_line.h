// The programs' command lines, read by the hosted entry before a program
// starts, so the programs themselves still see only their own path.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/pcapng_blocks.h"
#include "lines/line_options.h"
#include "pc/program_entry.h"

namespace hosted {

// One virtual tap: the line it opens and the link it publishes for the
// application (the line's last path component with ".tap" when not given).
struct TapWiring {
  std::string line;
  std::string link;
};

// The options for Wireshark: the viewer's export, the monitor's live
// stream, and the calls Wireshark makes of an extcap program.
enum class ExtcapCall { none, interfaces, dlts, config, capture };
struct PcapOptions {
  std::string pcapng;                  // --pcapng OUT|PATH ("-" standard output)
  PcapLink link = PcapLink::user;      // --pcap-link user|rtac
  std::uint64_t frame_gap_us = 0;      // --frame-gap MS, 0 = 3.5 characters at the port's rate
  ExtcapCall extcap = ExtcapCall::none;
  std::string extcap_interface;        // --extcap-interface IF
  std::string fifo;                    // --fifo PATH
};

// The broker output and its connection (all empty: no broker).
struct MqttOptions {
  std::string url;        // --mqtt URL
  std::string topic;      // --mqtt-topic PREFIX ("" = tapline/HOSTNAME)
  std::string ca_file;    // --mqtt-ca FILE
  std::string auth_file;  // --mqtt-auth FILE
  bool tx = false;        // --mqtt-tx
  int qos = 0;            // --mqtt-qos 0|1
};

// Everything the command line can set. Defaults are a plain start.
struct CommandLine {
  std::vector<std::string> wirings;  // COM1 onwards, in place of the wiring file
  std::string ports_file;            // --ports FILE
  std::string config_file;           // --config FILE
  bool times = true;                 // false with --no-times
  std::vector<TapWiring> taps;       // --tap LINE[=LINK], two ports each
  bool headless = false;             // --headless
  std::string log_dir;               // --log-dir DIR ("" = the current directory)
  std::uint64_t rotate_bytes = 0;    // --rotate SIZE, 0 = never
  std::uint64_t rotate_seconds = 0;  // --rotate-every DURATION, 0 = never
  std::string socket_dir;            // --socket DIR ("" = no sockets)
  LineOptions line_options;          // --baud, --format, --flow: every port's line for this run
  std::string capture_file;          // the viewer's capture, "" = the chooser
  PcapOptions pcap;                  // Wireshark's outputs and calls
  MqttOptions mqtt;                  // --mqtt and its companions
};

// What parse_command_line decided: go on with the program, or end at once
// with a status after printing help, the version or a usage error.
struct ParseResult {
  bool run = true;
  int status = 0;
};

// Reads argv (argv[0] is the program's path). Help and version go to out,
// usage errors to err. The result is kept for command_line().
ParseResult parse_command_line(int argc, char** argv, MachineKind kind, std::FILE* out, std::FILE* err);

// What the hosted entry parsed; defaults when nothing was parsed.
const CommandLine& command_line();

// "100M", "1G", "500K", "4096" -> bytes; false when not a size.
bool parse_size(const std::string& text, std::uint64_t& bytes);
// "90s", "10m", "1h", "1d", "30" (seconds) -> seconds; false when not a duration.
bool parse_duration(const std::string& text, std::uint64_t& seconds);

// The version both programs print, e.g. "1.1.0".
const char* program_version();

}  // namespace hosted
