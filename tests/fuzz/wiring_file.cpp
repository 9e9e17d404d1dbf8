// Fuzzes the wiring file parser with arbitrary bytes: it must never crash,
// and what it accepts must hold what the machine relies on (at most 16
// UARTs on IRQ 0-15, addresses apart and clear of the interrupt
// controllers, every wiring a known kind without NUL bytes). The accepted
// wirings given as command-line wirings must be accepted the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hosted/command_line.h"
#include "hosted/serial/command_wiring.h"
#include "hosted/serial/wiring_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<hosted::WiringLine> lines;
  std::string error;
  if (!hosted::parse_wiring(text, lines, error)) {
    if (error.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  if (lines.size() > hosted::MAX_UARTS) std::abort();
  for (size_t i = 0; i < lines.size(); ++i) {
    const hosted::WiringLine& a = lines[i];
    if (a.irq < 0 || a.irq > 15 || a.base == 0 || a.base > 0xFFF8) std::abort();
    if ((a.base < 0x22 && a.base + 8 > 0x20) || (a.base < 0xA2 && a.base + 8 > 0xA0)) std::abort();
    if (a.wiring.find('\0') != std::string::npos || !hosted::check_wiring(a.wiring).empty()) std::abort();
    for (size_t j = 0; j < i; ++j)
      if (a.base < lines[j].base + 8 && lines[j].base < a.base + 8) std::abort();
  }
  hosted::CommandLine cl;
  for (const hosted::WiringLine& w : lines)
    if (w.wiring.rfind("null-modem:", 0) != 0 && cl.wirings.size() < 4) cl.wirings.push_back(w.wiring);
  std::vector<hosted::WiringLine> from_command_line;
  if (!hosted::command_line_wiring(cl, from_command_line, error)) std::abort();
  if (from_command_line.size() != cl.wirings.size()) std::abort();
  return 0;
}
