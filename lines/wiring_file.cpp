// Reading the wiring file and making the backend each line names.
#include "lines/wiring_file.h"

#include <cctype>
#include <set>
#include <sstream>

#include "lines/cable_backends.h"
#include "lines/device_backend.h"
#include "lines/pty_backend.h"
#include "lines/mqtt_backend.h"
#include "lines/rfc2217_backend.h"
#include "lines/tap_backend.h"
#include "lines/tap_wiring.h"
#include "lines/tcp_backend.h"

namespace hosted {
namespace {

// Turns wiring text into checked UART records, and a single wiring into its backend. parse_wiring
// splits each line into address, IRQ and wiring, has check_wiring judge the wiring by itself, and
// passes the finished list to check_together, which needs all the lines because cables and taps
// may refer to later ones. make_backend chooses by the same prefixes but does little checking of
// its own, so its text should have passed check_wiring first.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Digits are checked before the conversion because std::stoul would also accept signs and leading
// blanks, and would throw on text without a number. At most 8 digits, counted after any 0x, fit an
// unsigned long, so it cannot overflow either. With base 16, "0x3F8" becomes 0x3F8. value is
// already overwritten when a number above max is refused.
bool parse_number(std::string text, int base, unsigned long max, unsigned long& value) {
  if (base == 16 && (starts_with(text, "0x") || starts_with(text, "0X"))) text = text.substr(2);
  if (text.empty() || text.size() > 8) return false;
  for (char c : text)
    if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
      return false;
  value = std::stoul(text, nullptr, base);
  return value <= max;
}

// A link name in the current directory: a plain name, nothing that leads
// elsewhere.
bool plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// COMn of a null-modem wiring, or 0 when it is not one.
int null_modem_target(const std::string& wiring) {
  // A null-modem prefix with a bad number, such as COM17 or COMx, gives -1, and COM0 gives 0.
  // Callers take only results above 0 as a target.
  if (!starts_with(wiring, "null-modem:COM")) return 0;
  unsigned long n = 0;
  if (!parse_number(wiring.substr(14), 10, MAX_UARTS, n)) return -1;
  return static_cast<int>(n);
}

// A tap's line must itself be a wiring this file takes.
std::string check_tap(const std::string& text) {
  TapParts tap;
  std::string why;
  if (!parse_tap(text, tap, why)) return why;
  if (starts_with(tap.line, "tcp:") || starts_with(tap.line, "rfc2217:")) {
    std::string host, port;
    if (!split_host_port(tap.line.substr(tap.line.find(':') + 1), host, port))
      return "tap: expected " + tap.line.substr(0, tap.line.find(':')) + ":HOST:PORT as its line";
  }
  return {};
}

// The names a wiring takes that no other may: the links it publishes in
// the current directory and the device it opens.
std::vector<std::string> taken_names(const std::string& w) {
  // The "link " and "device " prefixes keep the two kinds apart in one set: pty:COM1 and a tap
  // publishing COM1 both yield "link COM1" and clash. A tap on a device yields two names, while a
  // tap on a network line yields just its link.
  if (starts_with(w, "pty:")) return {"link " + w.substr(4)};
  if (starts_with(w, "/") || starts_with(w, ".")) return {"device " + w};
  TapParts tap;
  std::string why;
  if (is_tap_wiring(w) && parse_tap(w.substr(4), tap, why)) {
    std::vector<std::string> names{"link " + tap.link};
    if (!starts_with(tap.line, "tcp:") && !starts_with(tap.line, "rfc2217:")) names.push_back("device " + tap.line);
    return names;
  }
  return {};
}

std::string tap_app_link(const std::string& w) {
  TapAppParts app;
  std::string why;
  // An empty result means the wiring is no usable tap-app; check_together relies on that to skip
  // it.
  return is_tap_app_wiring(w) && parse_tap_app(w.substr(8), app, why) ? app.link : std::string();
}

bool fail_at(int line, const std::string& why, std::string& error) {
  error = "line " + std::to_string(line) + ": " + why;
  return false;
}

}  // namespace

std::string check_wiring(const std::string& w) {
  if (w == "loopback") return {};
  if (starts_with(w, "pty:")) return plain_file_name(w.substr(4)) ? "" : "pty: needs a plain file name (pty:COM1)";
  if (starts_with(w, "tcp:") || starts_with(w, "rfc2217:")) {
    std::string host, port;
    return split_host_port(w.substr(w.find(':') + 1), host, port) ? "" : "expected " + w.substr(0, w.find(':')) + ":HOST:PORT";
  }
  if (starts_with(w, "null-modem:")) return null_modem_target(w) > 0 ? "" : "expected null-modem:COMn";
  if (is_mqtt_wiring(w)) return check_mqtt_wiring(w);
  if (is_tap_wiring(w)) return check_tap(w.substr(4));
  if (is_tap_app_wiring(w)) {
    TapAppParts app;
    std::string why;
    return parse_tap_app(w.substr(8), app, why) ? "" : why;
  }
  // Only the form of a device path is judged here; whether the device exists is not looked at.
  if (starts_with(w, "/") || starts_with(w, "./") || starts_with(w, "../")) return {};
  return "unknown wiring \"" + w +
         "\" (pty:NAME, a device path, tcp:HOST:PORT, rfc2217:HOST:PORT, mqtt://HOST[:PORT]/PREFIX/COMn, "
         "null-modem:COMn, loopback, tap:LINE=LINK or tap-app:LINK)";
}

bool check_together(const std::vector<WiringLine>& lines, std::string& error) {
  std::set<std::string> names, app_links;
  for (size_t i = 0; i < lines.size(); ++i) {
    const WiringLine& a = lines[i];
    // Each UART takes 8 addresses, and two ranges overlap when each starts before the other ends.
    // 0x3F8 and 0x3FC clash; 0x3F0 and 0x3F8 merely touch and pass. Comparing with earlier lines
    // only makes the error name the later of the two.
    for (size_t j = 0; j < i; ++j)
      if (a.base < lines[j].base + 8 && lines[j].base < a.base + 8)
        return fail_at(a.line_number, "its addresses overlap those of line " + std::to_string(lines[j].line_number), error);
    for (const std::string& name : taken_names(a.wiring))
      if (!names.insert(name).second)
        return fail_at(a.line_number, (is_tap_wiring(a.wiring) ? "the " + name : a.wiring) + " is wired twice", error);
    if (std::string link = tap_app_link(a.wiring); !link.empty()) {
      if (!app_links.insert(link).second) return fail_at(a.line_number, "tap " + link + " has two application sides", error);
      bool found = false;
      // The whole list is searched, so a tap-app line may stand before its tap.
      for (const WiringLine& b : lines) {
        TapParts tap;
        std::string why;
        found = found || (is_tap_wiring(b.wiring) && parse_tap(b.wiring.substr(4), tap, why) && tap.link == link);
      }
      if (!found) return fail_at(a.line_number, "no tap:LINE=" + link + " in this file", error);
    }
    int n = null_modem_target(a.wiring);
    if (n <= 0) continue;
    // COMn counts from 1 and i from 0: if the first UART is wired to null-modem:COM2, the second
    // must read null-modem:COM1.
    std::string back = "null-modem:COM" + std::to_string(i + 1);
    // This bound has to be tested before the lookup below uses n - 1 as an index.
    if (static_cast<size_t>(n) > lines.size() || static_cast<size_t>(n) == i + 1)
      return fail_at(a.line_number, "COM" + std::to_string(n) + " is not another UART of this file", error);
    if (lines[static_cast<size_t>(n) - 1].wiring != back)
      return fail_at(a.line_number, "COM" + std::to_string(n) + " must be wired back as " + back, error);
  }
  return true;
}

// On failure, out may still hold the lines accepted before the error, so its content counts only
// when the result is true.
bool parse_wiring(const std::string& text, std::vector<WiringLine>& out, std::string& error) {
  out.clear();
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    // Blank and comment lines are counted too, so errors match what an editor shows; COMn counts
    // only UARTs.
    ++number;
    if (raw.find('\0') != std::string::npos)
      return fail_at(number, "holds a NUL byte (a wiring file is text)", error);
    // Without a '#', find returns npos and substr keeps the whole line.
    std::string line = raw.substr(0, raw.find('#'));
    std::istringstream words(line);
    std::string addr, irq, wiring, extra;
    if (!(words >> addr)) continue;
    if (!(words >> irq >> wiring)) return fail_at(number, "expected: address irq wiring", error);
    if (words >> extra) return fail_at(number, "unexpected \"" + extra + "\" after the wiring", error);
    unsigned long base = 0, line_irq = 0;
    // 0xFFF8 is the highest base whose 8 addresses still end within 0xFFFF.
    if (!parse_number(addr, 16, 0xFFF8, base) || base == 0)
      return fail_at(number, "bad address \"" + addr + "\" (hexadecimal, such as 0x3F8)", error);
    // The controllers sit at 0x20-0x21 and 0xA0-0xA1. Base 0x18 ends at 0x1F and passes, 0x19
    // reaches 0x20 and is refused, and 0x22 passes again.
    if ((base < 0x22 && base + 8 > 0x20) || (base < 0xA2 && base + 8 > 0xA0))
      return fail_at(number, "address " + addr + " overlaps the interrupt controllers", error);
    if (!parse_number(irq, 10, 15, line_irq)) return fail_at(number, "bad IRQ \"" + irq + "\" (0 to 15)", error);
    std::string bare;
    LineOptions options;
    std::string why;
    // Settings come off first, so check_wiring and the stored wiring see only the bare text.
    if (!split_line_options(wiring, bare, options, why)) return fail_at(number, why, error);
    if (why = check_wiring(bare); !why.empty()) return fail_at(number, why, error);
    if (out.size() == MAX_UARTS) return fail_at(number, "more than 16 UARTs", error);
    out.push_back({static_cast<uint16_t>(base), static_cast<int>(line_irq), bare, number, options});
  }
  return check_together(out, error);
}

std::vector<WiringLine> builtin_wiring() {
  return {{0x3F8, 4, "pty:COM1", 0, {}}, {0x2F8, 3, "pty:COM2", 0, {}}, {0x3E8, 5, "pty:COM3", 0, {}},
          {0x2E8, 2, "pty:COM4", 0, {}}};
}

std::unique_ptr<LineBackend> make_backend(const std::string& w, std::string& error) {
  if (w == "loopback") return make_loopback_backend();
  if (starts_with(w, "pty:")) return make_pty_backend(w.substr(4));
  if (starts_with(w, "tcp:")) return make_tcp_backend(w.substr(4), error);
  if (starts_with(w, "rfc2217:")) return make_rfc2217_backend(w.substr(8), error);
  if (starts_with(w, "null-modem:")) return make_null_modem_end(w);
  if (is_mqtt_wiring(w)) return make_mqtt_backend(w, error);
  if (is_tap_wiring(w)) return make_tap_line_end(w, error);
  if (is_tap_app_wiring(w)) return make_tap_app_end(w, error);
  // Whatever matched no prefix is taken as a device path, even a misspelt wiring. This maker, like
  // the loopback, pty and null-modem ones, is not given error, so error says nothing about them.
  return make_device_backend(w);
}

}  // namespace hosted
