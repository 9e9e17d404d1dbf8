// The glyph each character code is drawn with on the terminal in use.
#include "terminal/terminal_glyphs.h"

#include <cstring>

#include "terminal/cp437.h"

namespace hosted {

void make_terminal_glyphs(bool utf8, const char* acsc, TerminalGlyph (&glyphs)[256]) {
  // The terminal's character for each line-drawing letter; only printable
  // ASCII counts, so that a description written for a PC character set
  // (ansi) sends no eight-bit bytes either.
  char shows[128] = {};
  if (!utf8 && acsc) {
    size_t n = std::strlen(acsc);
    for (size_t i = 0; i + 1 < n; i += 2) {
      unsigned char letter = static_cast<unsigned char>(acsc[i]), c = static_cast<unsigned char>(acsc[i + 1]);
      if (letter < 128 && c >= 0x20 && c < 0x7F) shows[letter] = static_cast<char>(c);
    }
  }
  for (int code = 0; code < 256; ++code) {
    TerminalGlyph& g = glyphs[code];
    uint8_t c = static_cast<uint8_t>(code);
    g.bytes.clear();
    g.line_drawing = false;
    if (utf8) {
      g.ch = cp437_glyph(c);
      append_utf8(g.bytes, g.ch);
      continue;
    }
    char letter = cp437_line_drawing(c);
    if (letter && shows[static_cast<unsigned char>(letter)]) {
      g.ch = static_cast<char32_t>(letter);
      g.line_drawing = true;
      g.bytes = shows[static_cast<unsigned char>(letter)];
      continue;
    }
    g.ch = static_cast<char32_t>(cp437_ascii(c));
    g.bytes = static_cast<char>(g.ch);
  }
}

}  // namespace hosted
