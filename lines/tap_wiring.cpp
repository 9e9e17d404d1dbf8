// Reading the wiring text of a tap.
#include "lines/tap_wiring.h"

#include <cctype>
#include <vector>

#include "lines/line_options.h"

namespace hosted {
namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t comma = text.find(',', from);
    parts.push_back(text.substr(from, comma - from));
    if (comma == std::string::npos) return parts;
    from = comma + 1;
  }
}

bool plain_link(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (char c : name)
    if (c == '/' || c == '=' || static_cast<unsigned char>(c) < 0x21) return false;
  return true;
}

bool line_ok(const std::string& line) {
  if (line.empty()) return false;
  return starts_with(line, "/") || starts_with(line, "./") || starts_with(line, "../") || starts_with(line, "tcp:") ||
         starts_with(line, "rfc2217:");
}

bool parse_rate(const std::string& text, uint32_t& rate) {
  int32_t r = 0;
  if (!parse_line_rate(text, r)) return false;
  rate = static_cast<uint32_t>(r);
  return true;
}

// The tap's own format: parity M and S too, the stop bits left out to keep
// the application's.
bool parse_format(const std::string& f, TapParts& out) {
  int16_t data = 0, stop = 0;
  char parity = 0;
  if (!parse_line_format(f, "NOEMS", false, data, parity, stop)) return false;
  out.data_bits = data;
  out.parity = parity;
  out.stop_bits = stop;
  return true;
}

}  // namespace

bool is_tap_wiring(const std::string& wiring) { return starts_with(wiring, "tap:"); }
bool is_tap_app_wiring(const std::string& wiring) { return starts_with(wiring, "tap-app:"); }

std::string default_tap_link(const std::string& line) {
  std::string base = line.substr(line.rfind('/') == std::string::npos ? 0 : line.rfind('/') + 1);
  for (char& c : base)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
  if (base.empty() || base == "." || base == "..") base = "line";
  return base + ".tap";
}

bool parse_tap(const std::string& text, TapParts& out, std::string& error) {
  out = TapParts{};
  std::vector<std::string> parts = split_commas(text);
  const std::string& head = parts[0];
  size_t eq = head.rfind('=');
  out.line = head.substr(0, eq);
  out.link = eq == std::string::npos ? default_tap_link(out.line) : head.substr(eq + 1);
  if (!line_ok(out.line)) {
    error = "tap: needs a line: a device path, tcp:HOST:PORT or rfc2217:HOST:PORT (tap:/dev/ttyUSB0=APP)";
    return false;
  }
  if (!plain_link(out.link)) {
    error = "tap: the link must be a plain file name (tap:" + out.line + "=APP)";
    return false;
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& o = parts[i];
    if (o == "dtr=low") out.dtr_low = true;
    else if (o == "rts=low") out.rts_low = true;
    else if (o == "inject") out.inject = true;
    else if (starts_with(o, "rate=") && parse_rate(o.substr(5), out.rate)) continue;
    else if (starts_with(o, "format=") && parse_format(o.substr(7), out)) continue;
    else {
      error = "tap: unknown option \"" + o + "\" (rate=N, format=8E1, dtr=low, rts=low or inject)";
      return false;
    }
  }
  return true;
}

bool parse_tap_app(const std::string& text, TapAppParts& out, std::string& error) {
  out = TapAppParts{};
  std::vector<std::string> parts = split_commas(text);
  out.link = parts[0];
  if (!plain_link(out.link)) {
    error = "tap-app: names the link of a tap (tap-app:APP)";
    return false;
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    if (parts[i] != "inject") {
      error = "tap-app: unknown option \"" + parts[i] + "\" (inject)";
      return false;
    }
    out.inject = true;
  }
  return true;
}

}  // namespace hosted
