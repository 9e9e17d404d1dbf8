// The two outputs of tapports: a listing for people and a wiring file for
// the monitor. Names and USB strings come from the devices themselves, so
// control characters in them are shown escaped, never sent to the terminal.
#include "port_text.h"

#include <cstdint>
#include <cstdio>

#include "port_info.h"

namespace tapports {

namespace {

struct Uart {
  const char* address;
  int irq;
};
const Uart UARTS[] = {{"0x3F8", 4}, {"0x2F8", 3}, {"0x3E8", 5}, {"0x2E8", 2}};

// The length of the well-formed UTF-8 sequence at s[i] when it encodes a
// character that is not a control, else 0. The C1 controls U+0080 to
// U+009F (C2 80 to C2 9F) are controls: a terminal may act on them.
size_t printable_utf8(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  uint32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (d & 0x3F);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp <= 0x9F) return 0;
  return n;
}

// The text with every byte a terminal could take as a control escaped as
// \xNN: C0 controls, DEL, raw bytes 0x80 to 0xFF outside well-formed UTF-8
// (0x9B alone is CSI on many terminals) and UTF-8 encoded C1 controls.
std::string shown(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
      ++i;
    } else if (size_t n = c >= 0x80 ? printable_utf8(s, i) : 0; n > 0) {
      out.append(s, i, n);
      i += n;
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
      ++i;
    }
  }
  return out;
}

void field(std::string& out, const char* label, const std::string& value) {
  if (value.empty()) return;
  char head[32];
  std::snprintf(head, sizeof head, "    %-14s ", label);
  out += head + shown(value) + "\n";
}

// A wiring field ends at white space and a comment at '#': names holding
// either, or anything that is shown escaped, cannot be written into the file.
bool wirable(const std::string& s) {
  for (unsigned char c : s)
    if (c == ' ' || c == '#') return false;
  return !s.empty() && shown(s) == s;
}

std::string stable_name(const PortInfo& p) {
  for (const std::string* name : {&p.by_id, &p.by_path, &p.path})
    if (wirable(*name)) return *name;
  return "";
}

}  // namespace

std::string listing_text(const std::vector<PortInfo>& ports) {
  std::string out;
  for (const PortInfo& p : ports) {
    out += shown(p.path) + "\n";
    field(out, "link:", p.by_id);
    field(out, "path link:", p.by_path);
    field(out, "kind:", p.kind);
    if (p.usb_vid >= 0 && p.usb_pid >= 0) {
      char id[16];
      std::snprintf(id, sizeof id, "%04x:%04x", p.usb_vid & 0xFFFF, p.usb_pid & 0xFFFF);
      field(out, "USB id:", id);
    }
    field(out, "manufacturer:", p.manufacturer);
    field(out, "product:", p.product);
    field(out, "serial number:", p.serial);
    if (p.kind != "USB" && !p.description.empty() && p.description != p.path.substr(p.path.rfind('/') + 1))
      field(out, "description:", p.description);
    field(out, "access:", p.access_problem);
  }
  return out;
}

std::string wiring_text(const std::vector<PortInfo>& ports) {
  std::string out = "# Serial devices of this machine, wired to COM1 onwards.\n# address  irq  wiring\n";
  size_t used = 0;
  std::string left;
  for (const PortInfo& p : ports) {
    std::string name = stable_name(p);
    if (name.empty()) {
      left += "#   " + shown(p.path) + " (its name cannot be written in a wiring file)\n";
    } else if (used < sizeof UARTS / sizeof UARTS[0]) {
      char line[64];
      std::snprintf(line, sizeof line, "%-10s %-4d ", UARTS[used].address, UARTS[used].irq);
      out += line + name + "\n";
      ++used;
    } else {
      left += "#   " + name + "\n";
    }
  }
  if (ports.empty()) out += "# (no serial devices found)\n";
  if (!left.empty()) out += "# Not wired:\n" + left;
  return out;
}

}  // namespace tapports
