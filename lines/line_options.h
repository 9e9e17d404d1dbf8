// Line settings that come with a wiring rather than from the settings file:
// the options a wiring carries after commas
// ("/dev/ttyUSB0,rate=115200,format=8E1,flow=H") and the command line's
// --baud, --format and --flow for its wirings. They set the port of the
// UART so wired for this run only.
//
//   rate=N      the line rate, 50 to 4000000
//   format=DPS  data bits 5 to 8, parity N, O or E, stop bits 1 or 2
//   flow=F      the handshake letter: N none, X XON/XOFF, H RTS/CTS
#pragma once
#include <cstdint>
#include <string>

namespace hosted {

// A field of 0 was not given.
struct LineOptions {
  int32_t rate = 0;
  int16_t data_bits = 0;
  char parity = 0;
  int16_t stop_bits = 0;
  char flow = 0;
};

// One value each, as the options and the command line write them. False
// when the text is not one.
bool parse_line_rate(const std::string& text, int32_t& rate);
// DP with S after it: parities lists the parity letters taken (upper case;
// a lower-case letter is read as its upper case); stop_needed false lets
// the stop bit count be left out (stop 0).
bool parse_line_format(const std::string& text, const char* parities, bool stop_needed, int16_t& data_bits,
                       char& parity, int16_t& stop_bits);
bool parse_line_flow(const std::string& text, char& flow);

// What each value must look like, for messages.
constexpr const char* LINE_RATE_RULE = "a rate of 50 to 4000000";
constexpr const char* LINE_FORMAT_RULE = "data bits 5 to 8, parity N, O or E and stop bits 1 or 2, as 8N1";
constexpr const char* LINE_FLOW_RULE = "N (none), X (XON/XOFF) or H (RTS/CTS)";

// Splits "WIRING[,OPTION]..." into the wiring and its options. A tap's
// wiring keeps its own options (tap_wiring.h) and is left whole. False
// with the reason when an option is unknown or its value is not one.
bool split_line_options(const std::string& text, std::string& wiring, LineOptions& options, std::string& error);

// own, with each field it leaves out taken from fallback.
LineOptions with_fallback(const LineOptions& own, const LineOptions& fallback);
// True when no field is given.
bool no_line_options(const LineOptions& options);

}  // namespace hosted
