// Wirings given on the command line, on the default ports in order.
#include "hosted/serial/command_wiring.h"

#include <cstdlib>

namespace hosted {
namespace {

// The ports a tap takes: one hears the line, the next the application. The
// tap backend is not part of this machine yet, so a tap is refused here.
bool add_taps(const CommandLine& cl, std::vector<WiringLine>& out, std::string& error) {
  (void)out;
  if (cl.taps.empty()) return true;
  error = "--tap " + cl.taps.front().line + ": taps are not available in this build";
  return false;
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
    if (std::string why = check_wiring(wiring); !why.empty()) {
      error = com + " (" + wiring + "): " + why;
      return false;
    }
    out.push_back({ports[n].base, ports[n].irq, wiring, static_cast<int>(n + 1)});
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
