// The ports and line settings the wiring of this run gives the program.
#include "lines/run_settings.h"

#include "lines/tap_wiring.h"
#include "platform/run_settings.h"

namespace hosted {
namespace {

struct Given {
  std::vector<WiringLine> lines;
  bool from_command_line = false;
};

Given& given() {
  static Given* g = new Given;
  return *g;
}

}  // namespace

void keep_given_settings(const std::vector<WiringLine>& lines, bool from_command_line, const LineOptions& fallback) {
  Given& g = given();
  g.lines = lines;
  g.from_command_line = from_command_line;
  for (WiringLine& w : g.lines)
    if (!is_tap_wiring(w.wiring) && !is_tap_app_wiring(w.wiring)) w.options = with_fallback(w.options, fallback);
}

void forget_given_settings() { given() = Given{}; }

}  // namespace hosted

int run_port_count() {
  const hosted::Given& g = hosted::given();
  return g.from_command_line ? static_cast<int>(g.lines.size()) : 0;
}

int run_port_uart(int port, uint16_t* addr, int16_t* irq) {
  const hosted::Given& g = hosted::given();
  if (port < 0 || port >= run_port_count() || port >= 4) return 0;
  *addr = g.lines[static_cast<size_t>(port)].base;
  *irq = static_cast<int16_t>(g.lines[static_cast<size_t>(port)].irq);
  return 1;
}

int given_line(uint16_t addr, GivenLine* out) {
  *out = GivenLine{};
  for (const hosted::WiringLine& w : hosted::given().lines) {
    if (w.base != addr) continue;
    const hosted::LineOptions& o = w.options;
    *out = GivenLine{o.rate, o.parity, o.data_bits, o.stop_bits, o.flow};
    return hosted::no_line_options(o) ? 0 : 1;
  }
  return 0;
}
