// Fuzzes the wiring file parser with arbitrary bytes: it must never crash,
// and what it accepts must hold what the machine relies on (at most 16
// UARTs on IRQ 0-15, addresses apart and clear of the interrupt
// controllers, every wiring a known kind without NUL bytes, taps that
// publish their links only in the current directory and have at most one
// application side each, line settings in their ranges and taken off the
// wiring itself). The accepted wirings given as command-line
// wirings must be accepted the same way (an application side of a tap
// only beside its tap, so those are left out).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "service/command_line.h"
#include "lines/command_wiring.h"
#include "lines/line_options.h"
#include "lines/tap_wiring.h"
#include "lines/wiring_file.h"

namespace {

bool plain(const std::string& link) {
  return !link.empty() && link != "." && link != ".." && link.find('/') == std::string::npos;
}

// A tap's wiring as the machine will read it.
void check_tap(const std::string& wiring, std::set<std::string>& app_links) {
  std::string why;
  if (hosted::is_tap_wiring(wiring)) {
    hosted::TapParts tap;
    if (!hosted::parse_tap(wiring.substr(4), tap, why) || !plain(tap.link)) std::abort();
    if (tap.data_bits < 5 || tap.data_bits > 8 || tap.rate < 50) std::abort();
  }
  if (hosted::is_tap_app_wiring(wiring)) {
    hosted::TapAppParts app;
    if (!hosted::parse_tap_app(wiring.substr(8), app, why) || !plain(app.link)) std::abort();
    if (!app_links.insert(app.link).second) std::abort();
  }
}

// Line settings as the monitor will take them into a port's record.
void check_options(const hosted::LineOptions& o) {
  if (o.rate && (o.rate < 50 || o.rate > 4000000)) std::abort();
  if (o.data_bits && (o.data_bits < 5 || o.data_bits > 8 || (o.parity != 'N' && o.parity != 'O' && o.parity != 'E') ||
                      (o.stop_bits != 1 && o.stop_bits != 2)))
    std::abort();
  if (!o.data_bits && (o.parity || o.stop_bits)) std::abort();
  if (o.flow && o.flow != 'N' && o.flow != 'X' && o.flow != 'H') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<hosted::WiringLine> lines;
  std::string error;
  hosted::TapParts direct;
  if (hosted::parse_tap(text, direct, error) && !plain(direct.link)) std::abort();
  std::string bare;
  hosted::LineOptions options;
  if (hosted::split_line_options(text, bare, options, error)) {
    check_options(options);
    if (!hosted::is_tap_wiring(text) && !hosted::is_tap_app_wiring(text) && bare.find(',') != std::string::npos)
      std::abort();
  }
  if (!hosted::parse_wiring(text, lines, error)) {
    if (error.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  if (lines.size() > hosted::MAX_UARTS) std::abort();
  std::set<std::string> app_links;
  for (size_t i = 0; i < lines.size(); ++i) {
    const hosted::WiringLine& a = lines[i];
    if (a.irq < 0 || a.irq > 15 || a.base == 0 || a.base > 0xFFF8) std::abort();
    if ((a.base < 0x22 && a.base + 8 > 0x20) || (a.base < 0xA2 && a.base + 8 > 0xA0)) std::abort();
    if (a.wiring.find('\0') != std::string::npos || !hosted::check_wiring(a.wiring).empty()) std::abort();
    for (size_t j = 0; j < i; ++j)
      if (a.base < lines[j].base + 8 && lines[j].base < a.base + 8) std::abort();
    check_tap(a.wiring, app_links);
    check_options(a.options);
  }
  hosted::CommandLine cl;
  for (const hosted::WiringLine& w : lines)
    if (w.wiring.rfind("null-modem:", 0) != 0 && !hosted::is_tap_app_wiring(w.wiring) && cl.wirings.size() < 4)
      cl.wirings.push_back(w.wiring);
  std::vector<hosted::WiringLine> from_command_line;
  if (!hosted::command_line_wiring(cl, from_command_line, error)) std::abort();
  if (from_command_line.size() != cl.wirings.size()) std::abort();
  return 0;
}
