// The form editor: key sequences typed into a form of every field type and
// the values the commit stores, what the edit areas show, and ESC.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/console_state.h"
#include "tests/settings/settings_fixture.h"

namespace settings_test {
namespace {

// One form of every type: hex, long, text, decimal, character.
struct Targets {
  int16_t hex = 0x02;
  int32_t baud = 9600;
  char text[51] = "Monitor 1";
  int16_t dec = 8;
  char chr = 'N';
};

constexpr int HEX_AT = 23 * 80, BAUD_AT = 23 * 80 + 10, TEXT_AT = 24 * 80, DEC_AT = 24 * 80 + 30,
              CHR_AT = 24 * 80 + 40;

class FormEditor : public SettingsTest {
 protected:
  void open() {
    open_form(23, "HLSDC", HEX_AT, "Hex:", &t.hex, 2, BAUD_AT, "Baud:", &t.baud, 6, TEXT_AT, "Text:", t.text, 15,
              DEC_AT, "Dec:", &t.dec, 1, CHR_AT, "Chr:", &t.chr, 1);
  }
  Targets t;
};

TEST_F(FormEditor, OpeningShowsLabelsAndValuesInTheirCells) {
  open();
  EXPECT_EQ(form_active, 1);
  EXPECT_EQ(field_count, 5);
  EXPECT_EQ(screen_text(HEX_AT, 7), "Hex: 02");
  EXPECT_EQ(screen_text(BAUD_AT, 12), "Baud: 009600");
  EXPECT_EQ(screen_text(TEXT_AT, 21), "Text: Monitor 1      ");
  EXPECT_EQ(screen_text(DEC_AT, 6), "Dec: 8");
  EXPECT_EQ(screen_text(CHR_AT, 6), "Chr: N");
  EXPECT_EQ(hosted::screen_row_attr(23, 0), ports[0].color1);
  EXPECT_EQ(hosted::screen_row_attr(23, 5), border1);
  EXPECT_EQ(hosted::screen_row_attr(23, 79), 0x07);  // rows 23 and 24 were cleared
  EXPECT_EQ(hosted::console().cursor_row, 24);
  EXPECT_EQ(hosted::console().cursor_col, 6);
}

TEST_F(FormEditor, KeySequencesAndTheValuesStored) {
  struct Case {
    const char* keys;
    int16_t hex;
    int32_t baud;
    const char* text;
    int16_t dec;
    char chr;
  } cases[] = {
      {"", 0x02, 9600, "Monitor 1", 8, 'N'},             // nothing typed: every value kept
      {"<T>7", 0x02, 7, "Monitor 1", 8, 'N'},            // the first key replaces the value
      {"<T><R>7", 0x02, 79600, "Monitor 1", 8, 'N'},     // after Right it overwrites
      {"<T><R><R><R><R><R><B>", 0x02, 96, "Monitor 1", 8, 'N'},
      {"<T><B>", 0x02, 9600, "Monitor 1", 8, 'N'},       // Backspace at position 0
      {"<T>12345678", 0x02, 123456, "Monitor 1", 8, 'N'},  // past the width: ignored
      {"<U><U><U>0", 0x02, 9600, "0", 8, 'N'},           // Up wraps to the last field
      {"<U><T>3f", 0x3F, 9600, "Monitor 1", 8, 'N'},     // Tab wraps to the first
      {"<S><S>9", 0x02, 9600, "Monitor 1", 9, 'N'},      // Shift-Tab goes back
      {"<D><D>ATZ^M", 0x02, 9600, "ATZ\r", 8, 'N'},
      {"<D><D>%41%42", 0x02, 9600, "AB", 8, 'N'},
      {"<D><D>%7f", 0x02, 9600, "\x7f", 8, 'N'},
      {"<D><D>AB^@CD", 0x02, 9600, "AB", 8, 'N'},
      {"<D><D><R>X", 0x02, 9600, "MXnitor 1", 8, 'N'},
      {"<D><D>AB<R><R>X", 0x02, 9600, "AB  X", 8, 'N'},  // a gap behind the text is blanks
      {"<D><D>A<L>B", 0x02, 9600, "B", 8, 'N'},
      {"1a", 0x1A, 9600, "Monitor 1", 8, 'N'},
      {"x<B>", 0x02, 9600, "Monitor 1", 8, 'N'},         // an empty H field keeps its value
      {"-1", -1, 9600, "Monitor 1", 8, 'N'},
      {"<R><R>0x1", 0x02, 9600, "Monitor 1", 8, 'N'},    // 020 would be read, but the width is 2
      {"<S>e", 0x02, 9600, "Monitor 1", 8, 'e'},
      {"<S>x<B>", 0x02, 9600, "Monitor 1", 8, '\0'},     // an empty C field stores the terminator
      {"<U><U>x<B>", 0x02, 9600, "Monitor 1", 0, 'N'},   // an empty D field stores 0
      {"<T>-5", 0x02, -5, "Monitor 1", 8, 'N'},
      {"<D><D>x<B>", 0x02, 9600, "", 8, 'N'},
  };
  for (const Case& c : cases) {
    t = Targets{};
    open();
    form_keys(c.keys);
    form_keys("<N>");
    EXPECT_EQ(form_active, 0) << c.keys;
    EXPECT_EQ(t.hex, c.hex) << c.keys;
    EXPECT_EQ(t.baud, c.baud) << c.keys;
    EXPECT_STREQ(t.text, c.text) << c.keys;
    EXPECT_EQ(t.dec, c.dec) << c.keys;
    EXPECT_EQ(t.chr, c.chr) << c.keys;
  }
}

TEST_F(FormEditor, BackspaceLeavesTheCellsBehindItOnScreen) {
  open();
  form_keys("<T><R><R><R><R><R><B>");
  EXPECT_EQ(screen_text(BAUD_AT + 6, 6), "0096 0");
  EXPECT_EQ(hosted::console().cursor_col, BAUD_AT % 80 + 6 + 4 + 1);
  form_keys("<T><T><T><T>");  // back to the field: it is not redrawn
  form_keys("<N>");
  EXPECT_EQ(t.baud, 96);
}

TEST_F(FormEditor, TypingShowsEachCharacterAndTheGapAsBlanks) {
  open();
  form_keys("<D><D>AB");
  EXPECT_EQ(screen_text(TEXT_AT + 6, 15), "AB             ");
  form_keys("<R><R>X");
  EXPECT_EQ(screen_text(TEXT_AT + 6, 15), "AB  X          ");
  form_keys("<U>123456789");
  EXPECT_EQ(screen_text(BAUD_AT + 6, 7), "123456 ");
  EXPECT_EQ(hosted::console().cursor_col, BAUD_AT % 80 + 6 + 6 + 1);  // one cell behind the field
}

TEST_F(FormEditor, EscLeavesEveryTargetAndDisarmsEveryApply) {
  open();
  port_pending = 1;
  layout_pending = 1;
  capture_pending = 2;
  form_keys("77<T>1<T>abc<T>1<T>z<E>");
  EXPECT_EQ(form_active, 0);
  EXPECT_EQ(port_pending, 0);
  EXPECT_EQ(layout_pending, 0);
  EXPECT_EQ(capture_pending, -1);
  Targets untouched;
  EXPECT_EQ(t.hex, untouched.hex);
  EXPECT_EQ(t.baud, untouched.baud);
  EXPECT_STREQ(t.text, untouched.text);
  EXPECT_EQ(t.dec, untouched.dec);
  EXPECT_EQ(t.chr, untouched.chr);
  // The legend and the help line are back.
  EXPECT_EQ(screen_text(23 * 80, 8), " 1=ENQ  ");
}

TEST_F(FormEditor, ALongStoredTextIsCutAtAWholeEscapeAndNeverOverflowsItsTarget) {
  // Seven 0x01 bytes in an 8-byte label: shown as ^A seven times, wider than
  // the field of 5.
  char label[8];
  std::memset(label, 0x01, 7);
  label[7] = '\0';
  open_form(23, "S", 23 * 80, "L:", label, 5);
  EXPECT_STREQ(form_fields[0].edit, "^A^A^A^A^A^A^A");
  EXPECT_EQ(screen_text(23 * 80 + 3, 6), "^A^A^ ");  // the display is cut to the width
  form_keys("<R><R><R><R>xxx");  // one x fits the width: ^A^AxA^A^A^A^A is 8 bytes
  form_keys("<N>");
  EXPECT_EQ(std::string(label), "\x01\x01xA\x01\x01\x01");  // cut to what the label holds
  EXPECT_EQ(label[7], '\0');

  // A 51-byte command of high bytes: 102 characters shown, cut to 51 of whole escapes.
  char command[51];
  std::memset(command, 0x85, 50);
  command[50] = '\0';
  open_form(23, "S", 24 * 80, "C:", command, 50);
  EXPECT_EQ(std::strlen(form_fields[0].edit), 50u);
  form_keys("<N>");
  EXPECT_EQ(std::strlen(command), 25u);
}

}  // namespace
}  // namespace settings_test
