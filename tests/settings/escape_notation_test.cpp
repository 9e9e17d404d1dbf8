// The escape notation: how stored texts are shown and how typed texts are
// stored, and that a shown text always reads back to what was stored.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "monitor/form_editor.h"
#include "monitor/escape_notation.h"

namespace {

std::string shown(const std::string& raw) {
  char out[256];
  escape_text(raw.c_str(), out);
  return out;
}

std::string stored(const std::string& typed) {
  char out[256];
  unescape_text(typed.c_str(), out);
  return out;
}

TEST(EscapeNotation, TypedTextsAndWhatIsStored) {
  struct Case {
    const char* typed;
    std::string stored;
    const char* shown_again;
  } cases[] = {
      {"ATZ^M", "ATZ\r", "ATZ^M"},
      {"^M^J", "\r\n", "^M^J"},
      {"%41%42", "AB", "AB"},
      {"%7f", "\x7f", "%7f"},
      {"%7F", "\x7f", "%7f"},
      {"^m", "-", "-"},
      {"^?", "\xff", "^?"},
      {"^!", "\xe1", "^!"},
      {"^[x", "\x1bx", "^[x"},
      {"AB^@CD", "AB", "AB"},       // a zero byte ends the text
      {"%4z", "\x04", "^D"},        // one digit is enough, the second character goes too
      {"%c0", "\xc0", "%c0"},
      {"%5e", "^", "^"},            // a stored caret at the end shows as itself
      {"%5eA", "^A", "%5eA"},       // elsewhere it would start an escape
      {"%25", "%", "%"},
      {"%2541", "%41", "%2541"},    // a percent before a hex digit is escaped
      {"50%", "50%", "50%"},        // a percent with no digit after it is itself
      {"5%-6", "5%-6", "5%-6"},
      {"a^", "a^", "a^"},           // so is a caret at the very end
      {"%", "%", "%"},
      {"%%41", "%A", "%25A"},
      {"100% sure", "100% sure", "100% sure"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stored(c.typed), c.stored) << c.typed;
    EXPECT_EQ(shown(c.stored), c.shown_again) << c.typed;
  }
}

TEST(EscapeNotation, EveryStoredTextReadsBackFromItsShownForm) {
  // Every byte value, alone and beside every byte that could pair with it.
  for (int a = 1; a < 256; ++a) {
    static const int neighbours[] = {0, '0', '9', 'a', 'F', 'g', '^', '%', 0x7F, 0xC0, 0x01, 0x80, 0xFF};
    for (int b : neighbours) {
      std::string raw(1, static_cast<char>(a));
      if (b) raw += static_cast<char>(b);
      raw += "x";
      EXPECT_EQ(stored(shown(raw)), raw) << a << " " << b;
    }
  }
}

TEST(EscapeNotation, BoundedFormsKeepWholeEscapesAndStopAtTheBuffer) {
  char raw[51];
  std::memset(raw, 0x01, sizeof raw);  // no terminator in the buffer
  char out[52];
  escape_text_n(raw, sizeof raw, out, sizeof out);
  std::string expected;
  for (int i = 0; i < 25; ++i) expected += "^A";  // 51 characters do not hold a 26th
  EXPECT_EQ(std::string(out), expected);
  escape_text_n("ab\x7f", 4, out, 5);  // "ab%7f" needs six bytes: the escape is left out whole
  EXPECT_STREQ(out, "ab");

  char small[4] = {'z', 'z', 'z', 'z'};
  unescape_text_n("ABCDEF", small, sizeof small);
  EXPECT_STREQ(small, "ABC");
}

}  // namespace
