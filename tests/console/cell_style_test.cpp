// PC attributes as terminal renditions, and the video state the console
// reports for each kind of terminal.
#include <gtest/gtest.h>

#include "terminal/cell_style.h"
#include "terminal/video_choice.h"

namespace {

using hosted::cell_style;
using hosted::Palette;

// The two orders swap the bits for blue and red: a PC colour has blue in bit 0 and red in bit 2,
// ANSI the reverse. So 1 becomes 4 and 3 becomes 6, while 0, 2, 5 and 7 stay. Bit 3, brightness,
// keeps its place, which takes 9 to 12.
TEST(CellStyle, PcColourOrderBecomesAnsiOrder) {
  // black, blue, green, cyan, red, magenta, brown, grey, then bright ones
  const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(hosted::pc_to_ansi(pc), ansi[pc]) << pc;
}

// An attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and blinking in
// bit 7. With sixteen colours 0x9C gives foreground 12, which is ANSI 9, on background 1, which is
// ANSI 4, and blinks. With eight colours, foreground 15 becomes 7 with bold set.
TEST(CellStyle, RenditionsPerPalette) {
  struct {
    uint8_t attr;
    Palette palette;
    int fg, bg;
    bool bold, blink, reverse, underline, invisible;
  } cases[] = {
      {0x1F, Palette::sixteen, 15, 4, false, false, false, false, false},  // bright white on blue
      {0x4E, Palette::sixteen, 11, 1, false, false, false, false, false},  // yellow on red
      {0x9C, Palette::sixteen, 9, 4, false, true, false, false, false},    // blinking bright red
      {0x1F, Palette::eight, 7, 4, true, false, false, false, false},      // bright as bold
      {0x06, Palette::eight, 3, 0, false, false, false, false, false},     // brown
      {0xF0, Palette::eight, 0, 7, false, true, false, false, false},      // bit 7 blinks
      // The monochrome adapter: no colours, renditions instead.
      {0x07, Palette::mono, -1, -1, false, false, false, false, false},
      {0x0F, Palette::mono, -1, -1, true, false, false, false, false},
      {0x70, Palette::mono, -1, -1, false, false, true, false, false},
      {0x01, Palette::mono, -1, -1, false, false, false, true, false},
      {0x09, Palette::mono, -1, -1, true, false, false, true, false},
      {0x00, Palette::mono, -1, -1, false, false, false, false, true},
      {0x88, Palette::mono, -1, -1, true, true, false, false, true},
      {0xF0, Palette::mono, -1, -1, false, true, true, false, false},
  };
  for (const auto& c : cases) {
    // The casts print numbers; a uint8_t would go to the message as a character.
    SCOPED_TRACE(testing::Message() << "attribute " << int(c.attr) << " palette " << int(c.palette));
    hosted::CellStyle s = cell_style(c.attr, c.palette);
    EXPECT_EQ(s.fg, c.fg);
    EXPECT_EQ(s.bg, c.bg);
    EXPECT_EQ(s.bold, c.bold);
    EXPECT_EQ(s.blink, c.blink);
    EXPECT_EQ(s.reverse, c.reverse);
    EXPECT_EQ(s.underline, c.underline);
    EXPECT_EQ(s.invisible, c.invisible);
  }
}

// Without a terminal the mode is 0x12 whether or not there are colours. On a terminal, colours
// choose between mode 3 and mode 7.
TEST(VideoState, FromTheTerminal) {
  struct {
    bool terminal, colours;
    const char* no_color;
    int mode, adapter;
  } cases[] = {
      {true, true, nullptr, 3, ADAPTER_VGA},   {true, true, "", 3, ADAPTER_VGA},
      {true, true, "1", 7, ADAPTER_MDA},       {true, false, nullptr, 7, ADAPTER_MDA},
      {false, true, nullptr, 0x12, ADAPTER_VGA}, {false, false, "1", 0x12, ADAPTER_VGA},
  };
  for (const auto& c : cases) {
    // Colours count only if the terminal has them and the user's setting does not refuse them, so
    // either one alone leads to the monochrome adapter.
    VideoState vs = hosted::video_state_for(c.terminal, c.colours && !hosted::colour_refused(c.no_color));
    EXPECT_EQ(vs.mode, c.mode);
    EXPECT_EQ(vs.adapter, c.adapter);
  }
}

}  // namespace
