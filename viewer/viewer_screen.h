// The viewer's fixed rows: the title row and the two bottom rows, and the
// row writer they and the chooser use.
#pragma once
#include <cstdint>
#include <initializer_list>

namespace viewer {

struct RowPart {
  int offset;        // within the row text
  const char* text;
};

// Writes a text of width characters (at most 80) from a cell on: the parts at
// their offsets, spaces between.
void put_row(int16_t cell, uint16_t attr, int width, std::initializer_list<RowPart> parts);

void draw_title();
// Row 23 with the file name centred, row 24 with the keys.
void draw_bottom_rows(const char* name);

}  // namespace viewer
