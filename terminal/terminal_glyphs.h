// How each PC character code reaches the terminal. In a UTF-8 locale every
// code is its Unicode glyph. In any other locale no byte above 0x7F may be
// sent: box lines, shades, arrows and the like go through the terminal's own
// line-drawing set where its description (acsc) has the nearest one, and
// every other glyph is an ASCII stand-in.
#pragma once
#include <cstdint>
#include <string>

namespace hosted {

struct TerminalGlyph {
  // What ncurses is handed: the glyph, or the line-drawing letter (acsc's
  // name for it, drawn with A_ALTCHARSET) when line_drawing is set.
  char32_t ch = U' ';
  bool line_drawing = false;
  // The bytes written for it, inside the alternate character set when
  // line_drawing is set.
  std::string bytes = " ";
};

// utf8: the locale's character set is UTF-8; acsc: the terminal's
// line-drawing pairs (letter, then the character that shows it), or null.
void make_terminal_glyphs(bool utf8, const char* acsc, TerminalGlyph (&glyphs)[256]);

}  // namespace hosted
