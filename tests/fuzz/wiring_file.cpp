// Fuzzes the wiring file's reader, taps included, with arbitrary text: it
// must never crash, and whatever it accepts must publish links only in the
// current directory and name at most one application side per tap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "hosted/serial/tap_wiring.h"
#include "hosted/serial/wiring_file.h"

namespace {

bool plain(const std::string& link) {
  return !link.empty() && link != "." && link != ".." && link.find('/') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<hosted::WiringLine> lines;
  std::string error;
  if (!hosted::parse_wiring(text, lines, error)) {
    if (error.rfind("line ", 0) != 0) std::abort();
  } else {
    std::set<std::string> apps;
    for (const hosted::WiringLine& w : lines) {
      hosted::TapSpec tap;
      hosted::TapAppSpec app;
      std::string why;
      if (hosted::is_tap_wiring(w.wiring)) {
        if (!hosted::parse_tap(w.wiring.substr(4), tap, why) || !plain(tap.link)) std::abort();
        if (tap.data_bits < 5 || tap.data_bits > 8 || tap.rate < 50) std::abort();
      }
      if (hosted::is_tap_app_wiring(w.wiring)) {
        if (!hosted::parse_tap_app(w.wiring.substr(8), app, why) || !plain(app.link)) std::abort();
        if (!apps.insert(app.link).second) std::abort();
      }
    }
  }
  // The tap's own texts, straight.
  hosted::TapSpec tap;
  if (hosted::parse_tap(text, tap, error) && !plain(tap.link)) std::abort();
  return 0;
}
