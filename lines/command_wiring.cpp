// Wirings given on the command line, on the default ports in order.
#include "lines/command_wiring.h"

#include <cstdlib>


namespace hosted {
namespace {

// The ports a tap takes: one hears the line, the next the application.
// Options may follow the link ("--tap /dev/ttyUSB0=APP,dtr=low").
bool add_taps(const CommandLine& cl, std::vector<WiringLine>& out, std::string& error) {
  const std::vector<WiringLine> ports = builtin_wiring();
  for (const TapWiring& tap : cl.taps) {
    size_t n = out.size();
    if (n + 2 > ports.size()) {
      error = "--tap " + tap.line + ": no ports left for it (two each, at most " + std::to_string(ports.size()) + ")";
      return false;
    }
    // A device named from the current directory ("--tap ttyUSB0" there).
    bool relative = tap.line.rfind("tcp:", 0) != 0 && tap.line.rfind("rfc2217:", 0) != 0 && tap.line[0] != '/' &&
                    tap.line[0] != '.';
    std::string line_side = "tap:" + std::string(relative ? "./" : "") + tap.line + "=" + tap.link;
    std::string app_side = "tap-app:" + tap.link.substr(0, tap.link.find(','));
    for (const std::string& wiring : {line_side, app_side}) {
      if (std::string why = check_wiring(wiring); !why.empty()) {
        error = "--tap " + tap.line + "=" + tap.link + ": " + why;
        return false;
      }
      size_t k = out.size();
      out.push_back({ports[k].base, ports[k].irq, wiring, static_cast<int>(k + 1), {}});
    }
  }
  return true;
}

}  // namespace

bool command_line_wires(const CommandLine& cl) { return !cl.wirings.empty() || !cl.taps.empty(); }

bool command_line_wiring(const CommandLine& cl, std::vector<WiringLine>& out, std::string& error) {
  out.clear();
  if (!add_taps(cl, out, error)) return false;
  const std::vector<WiringLine> ports = builtin_wiring();
  for (const std::string& wiring : cl.wirings) {
    size_t n = out.size();
    std::string com = "COM" + std::to_string(n + 1);
    if (n >= ports.size()) {
      error = wiring + ": no port left for it (at most " + std::to_string(ports.size()) + ")";
      return false;
    }
    std::string bare, why;
    LineOptions options;
    if (!split_line_options(wiring, bare, options, why) || !(why = check_wiring(bare)).empty()) {
      error = com + " (" + wiring + "): " + why;
      return false;
    }
    out.push_back({ports[n].base, ports[n].irq, bare, static_cast<int>(n + 1), options});
  }
  if (!check_together(out, error)) {
    // "line N: why" from the check names the COM number here.
    size_t colon = error.find(": ");
    int n = std::atoi(error.c_str() + 5);
    if (colon != std::string::npos && n >= 1 && static_cast<size_t>(n) <= out.size())
      error = "COM" + std::to_string(n) + " (" + out[static_cast<size_t>(n) - 1].wiring + "): " + error.substr(colon + 2);
    return false;
  }
  return true;
}

}  // namespace hosted
