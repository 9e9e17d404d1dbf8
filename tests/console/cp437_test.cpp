// The PC character set as glyphs: one printable, single-width character per
// code, the chosen variants, and the way back.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>

#include "hosted/cp437.h"

namespace {

TEST(Cp437, EveryCodeIsOnePrintableColumn) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int code = 0; code < 256; ++code) {
    char32_t g = hosted::cp437_glyph(static_cast<uint8_t>(code));
    EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << code;  // never a control character
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(g)), 1) << code;
    if (code != 0) {
      EXPECT_EQ(hosted::cp437_code(g), code) << code;  // the way back
    }
  }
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
  for (char32_t cp : {U'A', U'\u00E9', U'\u2554', U'\U0001F600'}) hosted::append_utf8(s, cp);
  EXPECT_EQ(s, "A\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80");
}

}  // namespace
