// The viewer's title row and bottom rows.
#include "viewer/viewer_screen.h"

#include <cstring>

#include "common/screen.h"
#include "viewer/viewer_config.h"

namespace viewer {

void put_row(int16_t cell, uint16_t attr, int width, std::initializer_list<RowPart> parts) {
  char row[81];
  if (width > 80) width = 80;
  std::memset(row, ' ', static_cast<size_t>(width));
  row[width] = '\0';
  for (const RowPart& part : parts) {
    size_t length = std::strlen(part.text);
    if (part.offset + length > static_cast<size_t>(width)) length = static_cast<size_t>(width - part.offset);
    std::memcpy(row + part.offset, part.text, length);
  }
  put_text(cell, attr, row);
}

void draw_title() {
  put_row(0, viewer_config.border1, 80,
          {{1, "TAPRDR 1.0"}, {28, "Brindlewick Data Works"}, {68, "Dec  1 1996"}});
}

// A name wider than the row shows its last 77 characters after "...", so
// the text stays on row 23.
void draw_bottom_rows(const char* name) {
  size_t length = std::strlen(name);
  if (length <= 80) {
    put_row(23 * 80, viewer_config.border1, 80, {});
    put_text(static_cast<int16_t>(23 * 80 + 40 - length / 2), viewer_config.border1, name);
  } else {
    put_row(23 * 80, viewer_config.border1, 80, {{0, "..."}, {3, name + length - 77}});
  }
  put_row(24 * 80 + 1, viewer_config.list_attr, 78, {{0, "Alt-F File Selection"}, {68, "Alt-X Exit"}});
}

}  // namespace viewer
