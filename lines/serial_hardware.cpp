// The monitor's serial hardware: the wiring file (or the built-in wiring)
// turned into UARTs on their backends, and the report of what failed.
#include "lines/serial_hardware.h"

#include "service/command_line.h"
#include "files/regular_file.h"
#include "lines/cable_backends.h"
#include "lines/command_wiring.h"
#include "lines/run_settings.h"
#include "lines/tap_backend.h"
#include "pc/uart_board.h"
#include "lines/wiring_file.h"
#include "files/own_files.h"
#include "files/settings_place.h"

namespace hosted {
namespace {

// The wiring file to use: the one --ports names, else the first place that
// has an entry of that name (the current directory, beside the executable,
// the user's settings directory); empty when there is none. Any entry
// counts, so a dangling link or a directory is reported, never passed over.
std::string find_wiring_file(const std::string& exe_dir) {
  if (!command_line().ports_file.empty()) return command_line().ports_file;
  if (path_exists(WIRING_FILE_NAME)) return WIRING_FILE_NAME;
  std::string beside = exe_dir + WIRING_FILE_NAME;
  if (!exe_dir.empty() && path_exists(beside)) return beside;
  std::string user = user_settings_dir();
  if (!user.empty() && path_exists(user + "/" + WIRING_FILE_NAME)) return user + "/" + WIRING_FILE_NAME;
  return {};
}

// The UARTs to build: from the command line, the wiring file or the
// built-in wiring. source names where they came from, for messages.
bool wiring_lines(const std::string& exe_dir, std::vector<WiringLine>& lines, std::string& source,
                  std::string& error) {
  if (command_line_wires(command_line())) {
    source = "command line";
    return command_line_wiring(command_line(), lines, error);
  }
  source = find_wiring_file(exe_dir);
  if (source.empty()) {
    source = "built-in wiring";
    lines = builtin_wiring();
    return true;
  }
  std::string text;
  if (!read_regular_file(source, MAX_WIRING_FILE_BYTES, text, error)) {
    error = source + ": " + error;
    return false;
  }
  if (!parse_wiring(text, lines, error)) {
    error = source + " " + error;
    return false;
  }
  keep_as_own_file(source);  // never a capture's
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
  forget_given_settings();
  std::vector<WiringLine> lines;
  std::string source;
  if (!wiring_lines(exe_dir, lines, source, error)) return false;
  for (const WiringLine& w : lines) {
    std::unique_ptr<LineBackend> backend = make_backend(w.wiring, error);
    if (!backend) {
      error = source + " line " + std::to_string(w.line_number) + ": " + error;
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
  keep_given_settings(lines, command_line_wires(command_line()), command_line().line_options);
  return true;
}

void serial_shutdown() {
  remove_all_uarts();
  forget_given_settings();
}

void serial_report(std::FILE* out) {
  for (size_t i = 0; i < uart_count(); ++i) {
    Uart* u = uart_number(i);
    std::string why = u->backend().report();
    if (why.empty()) continue;
    std::fprintf(out, "serial line COM%zu at %04X (%s): %s\n", i + 1, u->base(), u->backend().name().c_str(), why.c_str());
  }
}

}  // namespace hosted
