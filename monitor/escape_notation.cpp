// The escape notation of text fields: how stored bytes are shown and typed.
//
// A stored byte is shown as itself when it is printable, as "^" and a
// character for a control or high byte, and as "%" and two hexadecimal
// digits where the caret form would be unreadable (0x7F, and 0xC0 whose
// caret form is "^" and a zero). A stored "^" or "%" is shown as itself
// only where reading it back cannot start an escape: "^" as the last byte,
// "%" when no hexadecimal digit follows it. Elsewhere they are shown as %5e
// and %25. So every stored text reads back exactly from its shown form.
//
// Reading: "^" and any character give (character - 0x40) mod 256; "%" and up
// to two hexadecimal digits give their value. A "^" at the very end of the
// text and a "%" not followed by a hexadecimal digit stand for themselves,
// so "50%" and "a^" are stored as typed. A zero byte ends the stored text.
#include <cstdint>
#include <cstdio>

#include "monitor/form_editor.h"
#include "monitor/escape_notation.h"

namespace {

bool is_hex_digit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The shown form of byte b, given the stored byte that follows it (0 at
// the end). Writes at most three characters and returns how many.
size_t shown_form(unsigned char b, unsigned char next, char* out) {
  bool caret_safe = b != '^' || next == 0;
  bool percent_safe = b != '%' || !is_hex_digit(next);
  if (b >= 0x20 && b <= 0x7E && caret_safe && percent_safe) {
    out[0] = static_cast<char>(b);
    return 1;
  }
  if (b >= 0x20 && b <= 0x7E) return static_cast<size_t>(std::snprintf(out, 4, "%%%02x", b));
  if (b == 0x7F || b == 0xC0) return static_cast<size_t>(std::snprintf(out, 4, "%%%02x", b));
  out[0] = '^';
  out[1] = static_cast<char>((b + 0x40) & 0xFF);
  return 2;
}

}  // namespace

void escape_text_n(const char* raw, size_t raw_room, char* out, size_t out_room) {
  if (out_room == 0) return;
  size_t length = 0;
  while (length + 1 < raw_room && raw[length] != '\0') ++length;
  size_t used = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char next = i + 1 < length ? static_cast<unsigned char>(raw[i + 1]) : 0;
    char piece[4];
    size_t n = shown_form(static_cast<unsigned char>(raw[i]), next, piece);
    if (used + n > out_room - 1) break;  // only whole escapes
    for (size_t k = 0; k < n; ++k) out[used++] = piece[k];
  }
  out[used] = '\0';
}

void unescape_text_n(const char* text, char* out, size_t out_room) {
  if (out_room == 0) return;
  size_t used = 0;
  size_t i = 0;
  while (text[i] != '\0' && used + 1 < out_room) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned char byte = c;
    if (c == '^' && text[i + 1] != '\0') {
      byte = static_cast<unsigned char>((static_cast<unsigned char>(text[i + 1]) - 0x40) & 0xFF);
      i += 2;
    } else if (c == '%' && is_hex_digit(static_cast<unsigned char>(text[i + 1]))) {
      int value = hex_value(static_cast<unsigned char>(text[i + 1]));
      if (text[i + 2] == '\0') {
        i += 2;
      } else {
        if (is_hex_digit(static_cast<unsigned char>(text[i + 2])))
          value = value * 16 + hex_value(static_cast<unsigned char>(text[i + 2]));
        i += 3;  // the second character goes with the escape, digit or not
      }
      byte = static_cast<unsigned char>(value & 0xFF);
    } else {
      i += 1;
    }
    if (byte == 0) break;  // a zero byte ends the stored text
    out[used++] = static_cast<char>(byte);
  }
  out[used] = '\0';
}

void escape_text(const char* raw, char* out) { escape_text_n(raw, SIZE_MAX, out, SIZE_MAX); }

void unescape_text(const char* text, char* out) { unescape_text_n(text, out, SIZE_MAX); }
