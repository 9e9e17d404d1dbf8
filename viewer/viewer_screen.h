// The viewer's fixed rows: the title row and the two bottom rows, the
// notes beside the name on row 23, and the row writer they and the chooser
// use.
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

// Columns of row 23 right of the counters, where a name too long to be
// centred clear of them is shown.
constexpr int NAME_FIRST_COLUMN = 13;
// The note area at the right end of row 23: load progress, the time of the
// top line, a search that found nothing.
constexpr int NOTE_FIRST_COLUMN = 56;
constexpr int NOTE_WIDTH = 80 - NOTE_FIRST_COLUMN;

void draw_title();
// Row 23 with the file name (and, when given, why it could not be opened)
// centred, row 24 with the keys. A name is shown in the PC's characters.
void draw_bottom_rows(const char* name, const char* problem = nullptr);
// The first column clear of the counters of a store of line_count lines.
int name_column_for(int32_t line_count);
// Once the counters (top line and line count, as draw_lines writes them)
// are wider than five digits, row 23 from their end on again, with the name
// moved clear of them, so that nothing of wider counters or of the name is
// left between; nothing while they are five digits wide.
void keep_name_clear_of_counters(const char* name, const char* problem, int32_t top, int32_t line_count);
// A note right-aligned at the end of row 23; an empty note gives the row's
// text back.
void draw_note(const char* note);

}  // namespace viewer
