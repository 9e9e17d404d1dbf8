// The viewer's title row and bottom rows.
#include "viewer/viewer_screen.h"

#include <cstdio>
#include <cstring>

#include "common/screen.h"
#include "platform/dir_search.h"
#include "viewer/viewer_config.h"

namespace viewer {

namespace {

// Row 23 as draw_bottom_rows wrote it, for giving a note's columns back.
char name_row[81];

}  // namespace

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

// A name is centred as long as it stays clear of the counters in columns 1
// to 11; a longer one starts at column 13, and one wider than the rest of
// the row shows "..." and its last characters.
void draw_bottom_rows(const char* name, const char* problem) {
  char shown[PATH_SIZE + 80];
  screen_name(name, shown, sizeof shown);
  if (problem != nullptr && problem[0] != '\0') {
    size_t used = std::strlen(shown);
    std::snprintf(shown + used, sizeof shown - used, ": cannot be opened (%s)", problem);
  }
  size_t length = std::strlen(shown);
  std::memset(name_row, ' ', 80);
  name_row[80] = '\0';
  const size_t room = 80 - NAME_FIRST_COLUMN;
  if (40 - static_cast<int>(length / 2) >= NAME_FIRST_COLUMN) {
    std::memcpy(name_row + 40 - length / 2, shown, length);
  } else if (length <= room) {
    std::memcpy(name_row + NAME_FIRST_COLUMN, shown, length);
  } else {
    std::memcpy(name_row + NAME_FIRST_COLUMN, "...", 3);
    std::memcpy(name_row + NAME_FIRST_COLUMN + 3, shown + length - (room - 3), room - 3);
  }
  put_text(23 * 80, viewer_config.border1, name_row);
  put_row(24 * 80 + 1, viewer_config.list_attr, 78, {{0, "Alt-F File Selection"}, {68, "Alt-X Exit"}});
}

void draw_note(const char* note) {
  char area[NOTE_WIDTH + 1];
  size_t length = std::strlen(note);
  if (length == 0) {
    std::memcpy(area, name_row + NOTE_FIRST_COLUMN, NOTE_WIDTH);
  } else {
    if (length > NOTE_WIDTH - 1) length = NOTE_WIDTH - 1;
    std::memset(area, ' ', NOTE_WIDTH);
    std::memcpy(area + NOTE_WIDTH - 1 - length, note, length);
  }
  area[NOTE_WIDTH] = '\0';
  put_text(23 * 80 + NOTE_FIRST_COLUMN, viewer_config.border1, area);
}

}  // namespace viewer
