// Terminal key sequences to PC key bytes.
#include "terminal/key_decoder.h"

#include <cstdint>
#include <cstring>

#include "common/scan_codes.h"
#include "terminal/cp437.h"

namespace hosted {
namespace {

constexpr char ESC = 0x1B;

std::string extended(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// xterm's modifier parameter m: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
uint8_t with_modifier(const PcKey& key, int m) {
  int bits = m - 1;
  if (bits & (2 | 8)) return key.alt;
  if (bits & 4) return key.ctrl;
  if (bits & 1) return key.shift;
  return key.plain;
}

// Keys sent as ESC [ final or ESC O final, modified as ESC [ 1 ; m final.
void add_letter_key(KeyTable& t, char final, const PcKey& key) {
  add_key(t, std::string("\x1b[") + final, extended(key.plain));
  add_key(t, std::string("\x1bO") + final, extended(key.plain));
  for (int m = 2; m <= 16; ++m)
    add_key(t, "\x1b[1;" + std::to_string(m) + final, extended(with_modifier(key, m)));
}

// Keys sent as ESC [ n ~, modified as ESC [ n ; m ~.
void add_tilde_key(KeyTable& t, int n, const PcKey& key) {
  std::string base = "\x1b[" + std::to_string(n);
  add_key(t, base + "~", extended(key.plain));
  for (int m = 2; m <= 16; ++m) add_key(t, base + ";" + std::to_string(m) + "~", extended(with_modifier(key, m)));
}

// Capability names of a terminal description and the PC key each is.
struct DescribedKey {
  const char* capability;
  uint8_t scan;
};

constexpr DescribedKey DESCRIBED[] = {
    {"kcuu1", PC_UP.plain}, {"kcud1", PC_DOWN.plain}, {"kcub1", PC_LEFT.plain}, {"kcuf1", PC_RIGHT.plain},
    {"khome", PC_HOME.plain}, {"kend", PC_END.plain}, {"kpp", PC_PGUP.plain}, {"knp", PC_PGDN.plain},
    {"kich1", PC_INS.plain}, {"kdch1", PC_DEL.plain}, {"kcbt", PC_SHIFT_TAB}, {"kf1", function_key(1).plain},
    {"kf2", function_key(2).plain}, {"kf3", function_key(3).plain}, {"kf4", function_key(4).plain},
    {"kf5", function_key(5).plain}, {"kf6", function_key(6).plain}, {"kf7", function_key(7).plain},
    {"kf8", function_key(8).plain}, {"kf9", function_key(9).plain}, {"kf10", function_key(10).plain},
    {"kf11", PC_F11.plain}, {"kf12", PC_F12.plain}, {"kf49", function_key(1).alt}, {"kf50", function_key(2).alt},
    {"kf51", function_key(3).alt}, {"kf52", function_key(4).alt}, {"kf53", function_key(5).alt},
    {"kf54", function_key(6).alt}, {"kf55", function_key(7).alt}, {"kf56", function_key(8).alt},
    {"kf57", function_key(9).alt}, {"kf58", function_key(10).alt}, {"kNXT3", PC_PGDN.alt}, {"kPRV3", PC_PGUP.alt},
    {"kNXT5", PC_PGDN.ctrl}, {"kPRV5", PC_PGUP.ctrl}, {"kHOM5", PC_HOME.ctrl}, {"kEND5", PC_END.ctrl},
    {"kHOM3", PC_HOME.alt}, {"kEND3", PC_END.alt}, {"kUP5", PC_UP.ctrl}, {"kDN5", PC_DOWN.ctrl},
    {"kLFT5", PC_LEFT.ctrl}, {"kRIT5", PC_RIGHT.ctrl}, {"kUP3", PC_UP.alt}, {"kDN3", PC_DOWN.alt},
    {"kLFT3", PC_LEFT.alt}, {"kRIT3", PC_RIGHT.alt},
};

enum class Match { none, prefix, full };

// The longest table sequence that input starts with; else whether input is
// the start of one.
Match match_key(const KeyTable& t, std::string_view input, size_t& length, std::string& pc) {
  for (size_t n = std::min(input.size(), t.longest); n >= 2; --n) {
    auto it = t.entries.find(input.substr(0, n));
    if (it != t.entries.end()) {
      length = n;
      pc = it->second;
      return Match::full;
    }
  }
  auto it = t.entries.lower_bound(input);
  if (it != t.entries.end() && it->first.size() > input.size() && it->first.compare(0, input.size(), input) == 0)
    return Match::prefix;
  return Match::none;
}

bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// ESC and what follows it when the table has no such key. Returns the bytes
// used, or 0 to wait for more.
size_t decode_escape(std::string_view in, bool timed_out, std::string& out) {
  if (in.size() == 1) {
    if (!timed_out) return 0;
    out += ESC;
    return 1;
  }
  unsigned char next = static_cast<unsigned char>(in[1]);
  if (next == '[') {  // a control sequence: parameters, intermediates, final
    size_t j = 2;
    while (j < in.size() && in[j] >= 0x30 && in[j] <= 0x3F) ++j;
    while (j < in.size() && in[j] >= 0x20 && in[j] <= 0x2F) ++j;
    if (j == in.size()) {
      if (!timed_out) return 0;
      if (j == 2) {
        out += extended(static_cast<uint8_t>(alt_scan_code('[')));
        return 2;
      }
      return j;  // cut off: dropped
    }
    return is_final(static_cast<unsigned char>(in[j])) ? j + 1 : j;  // unknown: dropped
  }
  if (next == 'O' && in.size() == 2 && !timed_out) return 0;
  if (next == 'O' && in.size() > 2 && is_final(static_cast<unsigned char>(in[2]))) return 3;  // unknown
  if (next >= 0x20 && next <= 0x7E) {
    int scan = alt_scan_code(static_cast<char>(next));
    if (scan) {
      out += extended(static_cast<uint8_t>(scan));
    } else {
      out += ESC;
      out += static_cast<char>(next);
    }
    return 2;
  }
  if (next == 0x7F || next == 0x08) {
    out += extended(0x0E);  // Alt-Backspace
    return 2;
  }
  if (next == '\r') {
    out += extended(0x1C);  // Alt-Enter
    return 2;
  }
  out += ESC;  // ESC ESC, ESC and a control byte: the Escape key, then the rest
  return 1;
}

// A UTF-8 character typed; returns the bytes used, or 0 to wait for more.
size_t decode_utf8(std::string_view in, bool timed_out, std::string& out) {
  unsigned char lead = static_cast<unsigned char>(in[0]);
  size_t len = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (len == 0) return 1;  // not a lead byte: dropped
  char32_t cp = lead & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if (k >= in.size()) return timed_out ? in.size() : 0;
    unsigned char c = static_cast<unsigned char>(in[k]);
    if ((c & 0xC0) != 0x80) return k;  // broken character: dropped
    cp = (cp << 6) | (c & 0x3F);
  }
  int code = cp437_code(cp);
  if (code >= 0x80) out += static_cast<char>(code);
  return len;
}

}  // namespace

void add_key(KeyTable& table, std::string_view sequence, std::string_view pc_bytes) {
  if (sequence.size() < 2 || sequence[0] != ESC) return;
  table.entries.insert_or_assign(std::string(sequence), std::string(pc_bytes));
  table.longest = std::max(table.longest, sequence.size());
}

KeyTable standard_keys() {
  KeyTable t;
  add_letter_key(t, 'A', PC_UP);
  add_letter_key(t, 'B', PC_DOWN);
  add_letter_key(t, 'C', PC_RIGHT);
  add_letter_key(t, 'D', PC_LEFT);
  add_letter_key(t, 'H', PC_HOME);
  add_letter_key(t, 'F', PC_END);
  for (int n = 1; n <= 4; ++n) add_letter_key(t, static_cast<char>('P' + n - 1), function_key(n));
  const int tilde_f[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21};  // F1 to F10
  for (int n = 1; n <= 10; ++n) add_tilde_key(t, tilde_f[n - 1], function_key(n));
  add_tilde_key(t, 23, PC_F11);
  add_tilde_key(t, 24, PC_F12);
  add_tilde_key(t, 1, PC_HOME);
  add_tilde_key(t, 7, PC_HOME);
  add_tilde_key(t, 4, PC_END);
  add_tilde_key(t, 8, PC_END);
  add_tilde_key(t, 2, PC_INS);
  add_tilde_key(t, 3, PC_DEL);
  add_tilde_key(t, 5, PC_PGUP);
  add_tilde_key(t, 6, PC_PGDN);
  for (int n = 1; n <= 5; ++n)  // the Linux console's F1 to F5
    add_key(t, std::string("\x1b[[") + static_cast<char>('A' + n - 1), extended(function_key(n).plain));
  add_key(t, "\x1b[Z", extended(0x0F));  // Shift-Tab
  return t;
}

void add_described_keys(KeyTable& table, const char* (*lookup)(const char* capability)) {
  for (const DescribedKey& k : DESCRIBED) {
    const char* seq = lookup(k.capability);
    if (seq && seq[0] == ESC && seq[1] != '\0') add_key(table, seq, extended(k.scan));
  }
}

std::string only_exit_keys(std::string_view pc_bytes) {
  std::string kept;
  for (size_t i = 0; i < pc_bytes.size(); ++i) {
    if (pc_bytes[i] != '\0') continue;  // a character key
    if (i + 1 >= pc_bytes.size()) break;
    if (static_cast<uint8_t>(pc_bytes[i + 1]) == ALT_X_SCAN) kept.append(pc_bytes.substr(i, 2));
    ++i;  // the scan code of an extended key
  }
  return kept;
}

size_t decode_keys(const KeyTable& table, std::string_view input, bool timed_out, std::string& out) {
  size_t i = 0;
  while (i < input.size()) {
    std::string_view rest = input.substr(i);
    unsigned char c = static_cast<unsigned char>(rest[0]);
    size_t used = 1;
    if (c == ESC) {
      size_t length = 0;
      std::string pc;
      Match m = rest.size() > 1 ? match_key(table, rest, length, pc) : Match::none;
      if (m == Match::full) {
        out += pc;
        used = length;
      } else if (m == Match::prefix && !timed_out) {
        break;
      } else {
        used = decode_escape(rest, timed_out, out);
      }
    } else if (c == 0x7F || c == 0x08) {
      out += '\x08';  // Backspace, whichever byte the terminal sends for it
    } else if (c == 0x00) {
      out += extended(0x03);  // Ctrl-@: the PC gives it as an extended key
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      used = decode_utf8(rest, timed_out, out);
    }
    if (used == 0) break;
    i += used;
  }
  return i;
}

}  // namespace hosted
