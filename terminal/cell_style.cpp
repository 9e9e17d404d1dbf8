// PC attribute bytes to terminal renditions.
#include "terminal/cell_style.h"

namespace hosted {

int pc_to_ansi(int pc) { return (pc & 0x8) | ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

CellStyle cell_style(uint8_t attribute, Palette palette) {
  CellStyle s;
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x07;
  s.blink = (attribute & 0x80) != 0;
  if (palette == Palette::sixteen) {
    s.fg = pc_to_ansi(fg);
    s.bg = pc_to_ansi(bg);
    return s;
  }
  if (palette == Palette::eight) {
    s.fg = pc_to_ansi(fg & 7);
    s.bg = pc_to_ansi(bg);
    s.bold = (fg & 8) != 0;
    return s;
  }
  // The monochrome adapter: light background is reverse video, foreground 1
  // on black underlined, black on black not shown, bright as bold.
  s.bold = (fg & 8) != 0;
  if (bg == 7) {
    s.reverse = true;
  } else if (bg == 0 && (fg & 7) == 0) {
    s.invisible = true;
  } else if (bg == 0 && (fg & 7) == 1) {
    s.underline = true;
  }
  return s;
}

}  // namespace hosted
