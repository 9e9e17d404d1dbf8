// Terminal key sequences to PC key bytes.
#include "terminal/key_decoder.h"

#include <cstdint>
#include <cstring>

#include "terminal/cp437.h"

namespace hosted {
namespace {

constexpr char ESC = 0x1B;

// The PC scan codes of one key: plain, with Shift, with Ctrl, with Alt.
struct PcKey {
  uint8_t plain, shift, ctrl, alt;
};

constexpr PcKey UP{0x48, 0x48, 0x8D, 0x98}, DOWN{0x50, 0x50, 0x91, 0xA0};
constexpr PcKey LEFT{0x4B, 0x4B, 0x73, 0x9B}, RIGHT{0x4D, 0x4D, 0x74, 0x9D};
constexpr PcKey HOME{0x47, 0x47, 0x77, 0x97}, END{0x4F, 0x4F, 0x75, 0x9F};
constexpr PcKey PGUP{0x49, 0x49, 0x84, 0x99}, PGDN{0x51, 0x51, 0x76, 0xA1};
constexpr PcKey INS{0x52, 0x52, 0x92, 0xA2}, DEL{0x53, 0x53, 0x93, 0xA3};
constexpr PcKey F11{0x85, 0x87, 0x89, 0x8B}, F12{0x86, 0x88, 0x8A, 0x8C};

constexpr PcKey function_key(int n) {  // F1 to F10
  return PcKey{static_cast<uint8_t>(0x3B + n - 1), static_cast<uint8_t>(0x54 + n - 1),
               static_cast<uint8_t>(0x5E + n - 1), static_cast<uint8_t>(0x68 + n - 1)};
}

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
    {"kcuu1", 0x48}, {"kcud1", 0x50}, {"kcub1", 0x4B}, {"kcuf1", 0x4D}, {"khome", 0x47}, {"kend", 0x4F},
    {"kpp", 0x49},   {"knp", 0x51},   {"kich1", 0x52}, {"kdch1", 0x53}, {"kcbt", 0x0F},  {"kf1", 0x3B},
    {"kf2", 0x3C},   {"kf3", 0x3D},   {"kf4", 0x3E},   {"kf5", 0x3F},   {"kf6", 0x40},   {"kf7", 0x41},
    {"kf8", 0x42},   {"kf9", 0x43},   {"kf10", 0x44},  {"kf11", 0x85},  {"kf12", 0x86},  {"kf49", 0x68},
    {"kf50", 0x69},  {"kf51", 0x6A},  {"kf52", 0x6B},  {"kf53", 0x6C},  {"kf54", 0x6D},  {"kf55", 0x6E},
    {"kf56", 0x6F},  {"kf57", 0x70},  {"kf58", 0x71},  {"kNXT3", 0xA1}, {"kPRV3", 0x99}, {"kNXT5", 0x76},
    {"kPRV5", 0x84}, {"kHOM5", 0x77}, {"kEND5", 0x75}, {"kHOM3", 0x97}, {"kEND3", 0x9F}, {"kUP5", 0x8D},
    {"kDN5", 0x91},  {"kLFT5", 0x73}, {"kRIT5", 0x74}, {"kUP3", 0x98},  {"kDN3", 0xA0},  {"kLFT3", 0x9B},
    {"kRIT3", 0x9D},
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
  add_letter_key(t, 'A', UP);
  add_letter_key(t, 'B', DOWN);
  add_letter_key(t, 'C', RIGHT);
  add_letter_key(t, 'D', LEFT);
  add_letter_key(t, 'H', HOME);
  add_letter_key(t, 'F', END);
  for (int n = 1; n <= 4; ++n) add_letter_key(t, static_cast<char>('P' + n - 1), function_key(n));
  const int tilde_f[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21};  // F1 to F10
  for (int n = 1; n <= 10; ++n) add_tilde_key(t, tilde_f[n - 1], function_key(n));
  add_tilde_key(t, 23, F11);
  add_tilde_key(t, 24, F12);
  add_tilde_key(t, 1, HOME);
  add_tilde_key(t, 7, HOME);
  add_tilde_key(t, 4, END);
  add_tilde_key(t, 8, END);
  add_tilde_key(t, 2, INS);
  add_tilde_key(t, 3, DEL);
  add_tilde_key(t, 5, PGUP);
  add_tilde_key(t, 6, PGDN);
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

int alt_scan_code(char c) {
  static const char* const ROWS[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const int ROW_START[] = {0x10, 0x1E, 0x2C};
  char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  for (int r = 0; r < 3; ++r)
    if (const char* p = lower ? std::strchr(ROWS[r], lower) : nullptr) return ROW_START[r] + static_cast<int>(p - ROWS[r]);
  if (c >= '1' && c <= '9') return 0x78 + (c - '1');
  static const struct {
    char ch;
    int scan;
  } OTHERS[] = {{'0', 0x81}, {'-', 0x82}, {'=', 0x83}, {'[', 0x1A}, {']', 0x1B}, {';', 0x27},
                {'\'', 0x28}, {'`', 0x29}, {'\\', 0x2B}, {',', 0x33}, {'.', 0x34}, {'/', 0x35}};
  for (const auto& o : OTHERS)
    if (o.ch == c) return o.scan;
  return 0;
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
