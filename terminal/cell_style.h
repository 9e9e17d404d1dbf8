// How a PC attribute byte looks on the terminal: the PC colour order turned
// into the ANSI one, bright foregrounds as bright colours or as bold where the
// terminal has only eight, blink, and the monochrome adapter's renditions.
#pragma once
#include <cstdint>

namespace hosted {

enum class Palette {
  sixteen,  // 16 foreground colours
  eight,    // 8 colours; bright foregrounds as bold
  mono,     // no colours: the monochrome adapter's renditions
};

struct CellStyle {
  int fg = -1;  // ANSI colour number (0-15 with sixteen, 0-7 with eight); -1 mono
  int bg = -1;  // ANSI colour number 0-7; -1 mono
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  bool invisible = false;  // the character is not shown (a blank)
};

// PC colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey, 8-15 bright) to the ANSI number of the same colour.
int pc_to_ansi(int pc);

CellStyle cell_style(uint8_t attribute, Palette palette);

}  // namespace hosted
