// The monitor's serial hardware: the wiring file (or the built-in wiring)
// turned into UARTs on their backends, and the report of what failed.
#include "hosted/serial_hardware.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "hosted/command_line.h"
#include "hosted/serial/cable_backends.h"
#include "hosted/serial/tap_backend.h"
#include "hosted/serial/tap_wiring.h"
#include "hosted/serial/uart_board.h"
#include "hosted/serial/wiring_file.h"

namespace hosted {
namespace {

// The wiring file to use: the current directory's, else the one beside the
// executable; empty when there is none.
std::string find_wiring_file(const std::string& exe_dir) {
  struct stat st;
  if (stat(WIRING_FILE_NAME, &st) == 0) return WIRING_FILE_NAME;
  std::string beside = exe_dir + WIRING_FILE_NAME;
  if (!exe_dir.empty() && stat(beside.c_str(), &st) == 0) return beside;
  return {};
}

// The taps of the command line on the first ports, two each (the line side,
// then the application side), in place of what the wiring had there; the
// wiring's further lines stay. The ports keep their addresses, and ports
// past the wiring's get the default ones.
bool put_taps_first(const std::vector<TapWiring>& taps, std::vector<WiringLine>& lines, std::string& error) {
  if (taps.empty()) return true;
  std::vector<WiringLine> defaults = builtin_wiring();
  if (taps.size() * 2 > defaults.size()) {
    error = "at most " + std::to_string(defaults.size() / 2) + " taps (two ports each)";
    return false;
  }
  for (size_t i = 0; i < taps.size() * 2; ++i) {
    if (i == lines.size()) lines.push_back(defaults[i]);
    const TapWiring& tap = taps[i / 2];
    // A device named from the current directory ("--tap ttyUSB0" there).
    bool relative = tap.line.rfind("tcp:", 0) != 0 && tap.line.rfind("rfc2217:", 0) != 0 && tap.line[0] != '/' &&
                    tap.line[0] != '.';
    std::string line = relative ? "./" + tap.line : tap.line;
    lines[i].wiring = i % 2 == 0 ? "tap:" + line + "=" + tap.link : "tap-app:" + tap.link.substr(0, tap.link.find(','));
    lines[i].line_number = 0;
  }
  std::string why;
  if (!check_wiring_lines(lines, why)) {
    error = "--tap: " + why.substr(why.find(": ") + 2);
    return false;
  }
  return true;
}

// Gives each tap's application side its relay.
void join_taps() {
  for (size_t i = 0; i < uart_count(); ++i)
    for (size_t j = 0; j < uart_count(); ++j)
      if (i != j) join_tap(uart_number(i)->backend(), uart_number(j)->backend());
}

}  // namespace

bool serial_boot(const std::string& exe_dir, std::string& error) {
  remove_all_uarts();
  std::vector<WiringLine> lines = builtin_wiring();
  std::string path = find_wiring_file(exe_dir);
  if (!path.empty()) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (!in) {
      error = path + ": cannot be read";
      return false;
    }
    if (in.peek() != std::ifstream::traits_type::eof()) text << in.rdbuf();
    if (!parse_wiring(text.str(), lines, error)) {
      error = path + " " + error;
      return false;
    }
  }
  if (!put_taps_first(command_line().taps, lines, error)) return false;
  for (const WiringLine& w : lines) {
    std::unique_ptr<LineBackend> backend = make_backend(w.wiring, error);
    if (!backend) {
      error = (path.empty() ? std::string("built-in wiring") : path) + " line " + std::to_string(w.line_number) + ": " + error;
      remove_all_uarts();
      return false;
    }
    install_uart(w.base, w.irq, std::move(backend));
  }
  for (size_t i = 0; i < uart_count(); ++i) {
    const std::string& wiring = lines[i].wiring;
    if (wiring.rfind("null-modem:COM", 0) != 0) continue;
    size_t other = std::stoul(wiring.substr(14)) - 1;
    if (other > i) join_null_modem(uart_number(i)->backend(), uart_number(other)->backend());
  }
  join_taps();
  return true;
}

void serial_shutdown() { remove_all_uarts(); }

void serial_report(std::FILE* out) {
  for (size_t i = 0; i < uart_count(); ++i) {
    Uart* u = uart_number(i);
    std::string why = u->backend().report();
    if (why.empty()) continue;
    std::fprintf(out, "serial line COM%zu at %04X (%s): %s\n", i + 1, u->base(), u->backend().name().c_str(), why.c_str());
  }
}

}  // namespace hosted
