// The PC character set as glyphs: every code 0x00 to 0xFF has a printable
// Unicode character of width 1, so a screen cell never reaches the terminal
// as a control character. Also the way back, for typed characters and for
// tests that read a terminal's screen.
#pragma once
#include <cstdint>
#include <string>

namespace hosted {

// The glyph shown for a character code.
char32_t cp437_glyph(uint8_t code);
// The printable ASCII character standing in for a code's glyph where the
// terminal shows only ASCII (the code itself from 0x20 to 0x7E).
char cp437_ascii(uint8_t code);
// The VT100 line-drawing character (as acsc names it: 'q' a horizontal line,
// 'l' an upper left corner, 'a' a shade) nearest to a code's glyph, or 0.
char cp437_line_drawing(uint8_t code);
// The character code whose glyph is cp, or -1 when no code shows it. U+0020
// gives 0x20 (0x00 shows the same blank).
int cp437_code(char32_t cp);
// Appends cp as UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace hosted
