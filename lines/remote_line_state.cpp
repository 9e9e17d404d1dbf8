// Reading a remote line's report. The monitors write these objects with
// their fields first and the free text last, and every quote inside a
// string escaped, so the first "NAME": found is the field itself.
#include "lines/remote_line_state.h"

namespace hosted {
namespace {

// Where the value of "name": begins, or npos.
size_t value_at(const std::string& json, const char* name) {
  std::string key = std::string("\"") + name + "\":";
  size_t at = json.find(key);
  return at == std::string::npos ? at : at + key.size();
}

bool flag(const std::string& json, const char* name) {
  size_t at = value_at(json, name);
  return at != std::string::npos && json.compare(at, 4, "true") == 0;
}

// The string value of "name": without escapes (the fields read here hold none).
bool plain_string(const std::string& json, const char* name, std::string& out) {
  size_t at = value_at(json, name);
  if (at == std::string::npos || at >= json.size() || json[at] != '"') return false;
  size_t end = json.find('"', at + 1);
  if (end == std::string::npos || end - at - 1 > 32) return false;
  out = json.substr(at + 1, end - at - 1);
  return out.find('\\') == std::string::npos;
}

}  // namespace

bool parse_remote_line_state(const std::string& json, RemoteLineState& out) {
  RemoteLineState r;
  if (!plain_string(json, "state", r.state) || r.state.empty()) return false;
  if (size_t at = value_at(json, "rate"); at != std::string::npos) {
    uint64_t rate = 0;
    size_t i = at;
    for (; i < json.size() && json[i] >= '0' && json[i] <= '9' && i - at < 8; ++i) rate = rate * 10 + (json[i] - '0');
    if (i == at || rate > 4000000) return false;
    r.rate = static_cast<uint32_t>(rate);
  }
  std::string format;
  if (plain_string(json, "format", format)) {
    if (format.size() != 3 || format[0] < '5' || format[0] > '8' || std::string("NOEMS").find(format[1]) == std::string::npos ||
        (format[2] != '1' && format[2] != '2'))
      return false;
    r.data_bits = format[0] - '0';
    r.parity = format[1];
    r.stop_bits = format[2] - '0';
  }
  r.cts = flag(json, "cts");
  r.dsr = flag(json, "dsr");
  r.ri = flag(json, "ri");
  r.cd = flag(json, "cd");
  out = r;
  return true;
}

}  // namespace hosted
