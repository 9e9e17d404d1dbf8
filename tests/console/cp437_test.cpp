// The PC character set as glyphs: one printable, single-width character per
// code, the chosen variants, and the way back.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>

#include "terminal/cp437.h"
#include "terminal/terminal_glyphs.h"

namespace {

// wcwidth answers by the current LC_CTYPE, so a UTF-8 locale has to be set first; without one the
// widths of the glyphs beyond ASCII would mean nothing, and the test stops there.
TEST(Cp437, EveryCodeIsOnePrintableColumn) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int code = 0; code < 256; ++code) {
    char32_t g = hosted::cp437_glyph(static_cast<uint8_t>(code));
    EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << code;  // never a control character
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(g)), 1) << code;
    // Code 0 is drawn as a space, the glyph of 0x20 too. One glyph can lead back to one code only,
    // and that is 0x20, so 0 is left out.
    if (code != 0) {
      EXPECT_EQ(hosted::cp437_code(g), code) << code;  // the way back
    }
  }
  // A character outside the set gives -1, which no code can be.
  EXPECT_EQ(hosted::cp437_code(U'€'), -1);
}

TEST(Cp437, ChosenGlyphs) {
  struct {
    uint8_t code;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x04, U'\u2666'}, {0x0F, U'\u263C'}, {0x10, U'\u25BA'},
      {0x11, U'\u25C4'}, {0x7F, U'\u2302'}, {0xB0, U'\u2591'}, {0xC9, U'\u2554'}, {0xE1, U'\u00DF'},
      {0xE6, U'\u00B5'}, {0xED, U'\u03C6'}, {0xEE, U'\u03B5'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) EXPECT_EQ(hosted::cp437_glyph(c.code), c.glyph) << int(c.code);
}

TEST(Cp437, Utf8Encoding) {
  std::string s;
  // One character for each length of UTF-8, from one byte to four, so the expected string has ten
  // bytes.
  for (char32_t cp : {U'A', U'\u00E9', U'\u2554', U'\U0001F600'}) hosted::append_utf8(s, cp);
  EXPECT_EQ(s, "A\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80");
}

TEST(Cp437, AsciiStandInsArePrintableAndAsciiStaysItself) {
  for (int code = 0; code < 256; ++code) {
    char c = hosted::cp437_ascii(static_cast<uint8_t>(code));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << code;
    if (code >= 0x20 && code < 0x7F) {
      EXPECT_EQ(c, code) << code;
    }
  }
  struct {
    uint8_t code;
    char ascii;
  } cases[] = {{0x00, ' '}, {0x82, 'e'}, {0x8E, 'A'}, {0xC4, '-'}, {0xB3, '|'}, {0xC9, '+'},
               {0xCD, '='}, {0xDB, '#'}, {0xE0, 'a'}, {0xF8, 'o'}, {0xFF, ' '}, {0x7F, '^'}};
  for (const auto& c : cases) EXPECT_EQ(hosted::cp437_ascii(c.code), c.ascii) << int(c.code);
}

TEST(TerminalGlyphs, ByLocaleAndLineDrawingSet) {
  const char* xterm_acsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  const char* ansi_acsc = "+\020,\021-\030.\031" "0\333`\004a\261f\370g\361h\260j\331k\277l\332m\300n\305q\304x\263";
  struct {
    const char* what;
    bool utf8;
    const char* acsc;
    uint8_t code;
    bool line_drawing;
    std::string bytes;
  } cases[] = {
      {"utf-8 box line", true, xterm_acsc, 0xC4, false, "\xE2\x94\x80"},
      {"utf-8 letter", true, nullptr, 0x82, false, "\xC3\xA9"},
      {"line drawing", false, xterm_acsc, 0xC4, true, "q"},
      {"double line as single", false, xterm_acsc, 0xC9, true, "l"},
      {"not in acsc", false, xterm_acsc, 0xDB, false, "#"},
      {"no acsc", false, nullptr, 0xC4, false, "-"},
      {"eight-bit acsc refused", false, ansi_acsc, 0xC4, false, "-"},
      {"accent dropped", false, xterm_acsc, 0x82, false, "e"},
      {"ascii", false, xterm_acsc, 'q', false, "q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hosted::TerminalGlyph glyphs[256];
    hosted::make_terminal_glyphs(c.utf8, c.acsc, glyphs);
    EXPECT_EQ(glyphs[c.code].line_drawing, c.line_drawing);
    EXPECT_EQ(glyphs[c.code].bytes, c.bytes);
    // UTF-8 glyphs beyond ASCII consist of bytes from 0x80 up, so the limit below holds only for
    // the other locales. There it is checked on the whole table, not just the code of the case.
    if (c.utf8) continue;
    for (const auto& g : glyphs)
      for (char b : g.bytes) EXPECT_LT(static_cast<unsigned char>(b), 0x80);
  }
}

}  // namespace
