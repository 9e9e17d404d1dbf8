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
// Where a name too long to be centred starts in name_row.
int name_column = NAME_FIRST_COLUMN;

// Lays out row 23 with the name, and the problem when given, in name_row:
// centred as long as it stays clear of the counters, else from first_column
// on, and when wider than the rest of the row as "..." and its last
// characters.
void lay_out_name(const char* name, const char* problem, int first_column) {
  char shown[PATH_SIZE + 80];
  screen_name(name, shown, sizeof shown);
  if (problem != nullptr && problem[0] != '\0') {
    size_t used = std::strlen(shown);
    std::snprintf(shown + used, sizeof shown - used, ": cannot be opened (%s)", problem);
  }
  size_t length = std::strlen(shown);
  std::memset(name_row, ' ', 80);
  name_row[80] = '\0';
  const auto first = static_cast<size_t>(first_column);
  const size_t room = 80 - first;
  if (40 - static_cast<int>(length / 2) >= first_column) {
    std::memcpy(name_row + 40 - length / 2, shown, length);
  } else if (length <= room) {
    std::memcpy(name_row + first, shown, length);
  } else {
    std::memcpy(name_row + first, "...", 3);
    std::memcpy(name_row + first + 3, shown + length - (room - 3), room - 3);
  }
  name_column = first_column;
}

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

// The counters take columns 1 to 11 up to 99999 lines; a name starts at
// column 13 at the earliest, and further right once they are wider.
void draw_bottom_rows(const char* name, const char* problem) {
  lay_out_name(name, problem, NAME_FIRST_COLUMN);
  put_text(23 * 80, viewer_config.border1, name_row);
  put_row(24 * 80 + 1, viewer_config.list_attr, 78, {{0, "Alt-F File Selection"}, {68, "Alt-X Exit"}});
}

int name_column_for(int32_t line_count) {
  int digits = 1;
  for (int32_t n = line_count; n >= 10; n /= 10) ++digits;
  if (digits < 5) digits = 5;
  return 2 * digits + 3;  // " %5ld %5ld" and one blank column
}

void keep_name_clear_of_counters(const char* name, const char* problem, int32_t top, int32_t line_count) {
  int column = name_column_for(line_count);
  if (column == NAME_FIRST_COLUMN && name_column == NAME_FIRST_COLUMN) return;
  if (column != name_column) lay_out_name(name, problem, column);
  char counters[32];
  int end = 1 + std::snprintf(counters, sizeof counters, "%5ld %5ld", static_cast<long>(top), static_cast<long>(line_count));
  if (end < 1 || end > 79) return;
  put_text(static_cast<int16_t>(23 * 80 + end), viewer_config.border1, name_row + end);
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
