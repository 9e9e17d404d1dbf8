// Reading the line settings a wiring carries.
#include "lines/line_options.h"

#include <cctype>
#include <cstring>

namespace hosted {
namespace {

// Splits a wiring text such as "/dev/ttyUSB0,rate=9600,flow=n" into the device and its options.
// split_line_options() walks the comma-separated parts and passes each value to the parser for its
// key; a parser writes its results only after all its checks pass. with_fallback() fills what one
// set of options leaves open from another, a zero field counting as unset.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

bool parse_line_rate(const std::string& text, int32_t& rate) {
  // The limit of seven digits keeps std::stol from overflowing, and allowing digits alone rules
  // out signs and spaces.
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  long r = std::stol(text);
  if (r < 50 || r > 4000000) return false;
  rate = static_cast<int32_t>(r);
  return true;
}

bool parse_line_format(const std::string& f, const char* parities, bool stop_needed, int16_t& data_bits,
                       char& parity, int16_t& stop_bits) {
  if (f.size() < (stop_needed ? 3u : 2u) || f.size() > 3 || f[0] < '5' || f[0] > '8') return false;
  char p = static_cast<char>(std::toupper(static_cast<unsigned char>(f[1])));
  // strchr also matches the terminating null, so a null character has to be ruled out first.
  if (p == 0 || std::strchr(parities, p) == nullptr) return false;
  if (f.size() == 3 && f[2] != '1' && f[2] != '2') return false;
  data_bits = static_cast<int16_t>(f[0] - '0');
  parity = p;
  // A format without its third character, such as "8N", is accepted only when stop_needed is false
  // and gives 0 stop bits.
  stop_bits = static_cast<int16_t>(f.size() == 3 ? f[2] - '0' : 0);
  return true;
}

bool parse_line_flow(const std::string& text, char& flow) {
  if (text.size() != 1) return false;
  char f = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (f != 'N' && f != 'X' && f != 'H') return false;
  flow = f;
  return true;
}

bool split_line_options(const std::string& text, std::string& wiring, LineOptions& options, std::string& error) {
  options = LineOptions{};
  size_t comma = text.find(',');
  // A tap's text is kept whole, commas included, and its options stay at their defaults.
  if (starts_with(text, "tap:") || starts_with(text, "tap-app:") || comma == std::string::npos) {
    wiring = text;
    return true;
  }
  wiring = text.substr(0, comma);
  while (comma != std::string::npos) {
    size_t next = text.find(',', comma + 1);
    std::string o = text.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
    comma = next;
    // Without '=' the value is empty; "rate=9600" gives "9600".
    std::string value = o.substr(o.find('=') == std::string::npos ? o.size() : o.find('=') + 1);
    bool ok = true;
    const char* rule = nullptr;
    if (starts_with(o, "rate=")) {
      ok = parse_line_rate(value, options.rate);
      rule = LINE_RATE_RULE;
    } else if (starts_with(o, "format=")) {
      ok = parse_line_format(value, "NOE", true, options.data_bits, options.parity, options.stop_bits);
      rule = LINE_FORMAT_RULE;
    } else if (starts_with(o, "flow=")) {
      ok = parse_line_flow(value, options.flow);
      rule = LINE_FLOW_RULE;
    } else {
      error = "unknown option \"" + o + "\" (rate=N, format=8N1 or flow=N|X|H)";
      return false;
    }
    if (!ok) {
      error = "\"" + o + "\": expected " + rule;
      return false;
    }
  }
  return true;
}

LineOptions with_fallback(const LineOptions& own, const LineOptions& fallback) {
  LineOptions out = own;
  if (!out.rate) out.rate = fallback.rate;
  // The format is taken as a unit: an own 7E1 over a fallback of 8N2 stays 7E1, never a mix of the
  // two.
  if (!out.data_bits) {
    out.data_bits = fallback.data_bits;
    out.parity = fallback.parity;
    out.stop_bits = fallback.stop_bits;
  }
  if (!out.flow) out.flow = fallback.flow;
  return out;
}

bool no_line_options(const LineOptions& o) { return !o.rate && !o.data_bits && !o.flow; }

}  // namespace hosted
