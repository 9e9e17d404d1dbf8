// The one-line form editor: opening a form over rows 23 and 24 and the keys
// that move between fields and edit them. The commit is in form_commit.cpp.
#include "monitor/form_editor.h"
#include "common/scan_codes.h"
#include "monitor/escape_notation.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/screen.h"
#include "monitor/form_commit.h"
#include "monitor/port_rec.h"

// Holds the one open form as an array of fields, each with its own edit text beside a pointer to
// the stored value. open_form fills the array from its arguments and draws it, form_key then
// changes only the edit texts and the screen, and form_commit writes the texts back to the
// targets. The cursor is kept as a field index and an offset within that field. The pending flags
// are shared with form_commit.cpp, which acts on them and clears them.
FormField form_fields[30];
int16_t form_active = 0;
int16_t field_count = 0;
int16_t current_field = 0;
int16_t edit_pos = 0;
// Set to 1 by Left or Right and cleared on entering a field; it decides whether the first
// character typed replaces the old value or edits it.
int16_t cursor_moved = 0;
int16_t port_pending = 0;
int16_t layout_pending = 0;
// -1 means that no capture is armed, because 0 is an index that form_commit passes on to
// open_capture.
int16_t capture_pending = -1;

namespace {

constexpr int MAX_FIELDS = static_cast<int>(sizeof form_fields / sizeof form_fields[0]);
// One byte of the edit buffer is kept for the terminator, so a field is at most 51 cells wide.
constexpr int16_t MAX_WIDTH = static_cast<int16_t>(sizeof form_fields[0].edit - 1);

int16_t form_row = 23;  // the first row of the open form

// The current value of a field as its edit text. snprintf bounds every
// rendering by the edit buffer; a value wider than it is cut on purpose.
#pragma GCC diagnostic push
#if !defined(__clang__)  // clang has no such warning
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
void render_value(FormField& f) {
  switch (f.type) {
    case 'S':
      escape_text_n(f.text_target, static_cast<size_t>(f.room), f.edit, sizeof f.edit);
      break;
    case 'C':
      f.edit[0] = *f.text_target;
      f.edit[1] = '\0';
      break;
    case 'H':
      // The cast to uint16_t keeps the sign from spreading: -1 shows as FFFF, not as FFFFFFFF.
      std::snprintf(f.edit, sizeof f.edit, "%0*X", f.width, static_cast<unsigned>(static_cast<uint16_t>(*f.int_target)));
      break;
    case 'D':
      std::snprintf(f.edit, sizeof f.edit, "%0*d", f.width, static_cast<int>(*f.int_target));
      break;
    default:  // 'L'
      std::snprintf(f.edit, sizeof f.edit, "%0*ld", f.width, static_cast<long>(*f.long_target));
      break;
  }
}

#pragma GCC diagnostic pop

// Pads and cuts to exactly the field width, so a short text also wipes the cells behind it.
void draw_edit(const FormField& f) { put_fmt(f.cell, border1, "%-*.*s", f.width, f.width, f.edit); }

void blank_cells(int16_t cell, int count) {
  for (int k = 0; k < count; ++k) put_text(static_cast<int16_t>(cell + k), border1, " ");
}

void draw_field(const FormField& f) {
  // Reverses the sum in open_form: a four-letter label given cell 1840 puts the field at 1845, and
  // 1845 - 4 - 1 leads back to 1840.
  int16_t label_cell = static_cast<int16_t>(f.cell - std::strlen(f.label) - 1);
  put_text(label_cell, ports[0].color1, f.label);
  draw_edit(f);
}

void enter_field(int16_t index) {
  current_field = index;
  edit_pos = 0;
  cursor_moved = 0;
  cursor_to_cell(form_fields[current_field].cell);
}

void type_character(char ch) {
  FormField& f = form_fields[current_field];
  // Nothing was typed or moved since the field was entered, so this character starts a new value
  // and the old one goes.
  if (edit_pos == 0 && cursor_moved == 0) {
    f.edit[0] = '\0';
    blank_cells(f.cell, f.width);
  }
  // A full field drops the character. As width is at most 51, edit_pos is at most 50 below, and
  // the terminator at edit_pos + 1 stays inside the buffer.
  if (edit_pos >= f.width) return;
  // Cells between the end of the text and the cursor (left there by Right)
  // become blanks, on the screen as in the value.
  int16_t length = static_cast<int16_t>(std::strlen(f.edit));
  if (length < edit_pos) {
    std::memset(f.edit + length, ' ', static_cast<size_t>(edit_pos - length));
    blank_cells(static_cast<int16_t>(f.cell + length), edit_pos - length);
  }
  // At or past the end the terminator moves one on; inside the text the character overwrites one
  // place and the rest stays.
  if (length <= edit_pos) f.edit[edit_pos + 1] = '\0';
  f.edit[edit_pos] = ch;
  char shown[2] = {ch, '\0'};
  put_text(static_cast<int16_t>(f.cell + edit_pos), border1, shown);
  ++edit_pos;
  cursor_to_cell(static_cast<int16_t>(f.cell + edit_pos));
}

void backspace() {
  if (edit_pos == 0) return;
  FormField& f = form_fields[current_field];
  --edit_pos;
  if (static_cast<size_t>(edit_pos) < std::strlen(f.edit)) f.edit[edit_pos] = '\0';
  blank_cells(static_cast<int16_t>(f.cell + edit_pos), 1);
  cursor_to_cell(static_cast<int16_t>(f.cell + edit_pos));
}

void move_cursor(int step) {
  const FormField& f = form_fields[current_field];
  // Right may pass the end of the text, up to the cell just behind the field; type_character fills
  // the gap with blanks.
  if (step > 0 && edit_pos >= f.width) return;
  if (step < 0 && edit_pos <= 0) return;
  edit_pos = static_cast<int16_t>(edit_pos + step);
  cursor_moved = 1;
  cursor_to_cell(static_cast<int16_t>(f.cell + edit_pos));
}

}  // namespace

void open_form(int16_t row, const char* types, ...) {
  clear_rows(row, 25);
  form_row = row;
  va_list args;
  va_start(args, types);
  int count = 0;
  for (; types[count] != '\0' && count < MAX_FIELDS; ++count) {
    FormField& f = form_fields[count];
    char type = types[count];
    // An unknown letter ends the form here, since the type of its target, and so of the arguments
    // after it, is not known.
    if (std::strchr("SCDHL", type) == nullptr) break;
    // Clears the target pointers of an earlier form, so that only the one that fits the letter is
    // set.
    std::memset(&f, 0, sizeof f);
    f.type = type;
    int cell = va_arg(args, int);
    const char* label = va_arg(args, const char*);
    std::snprintf(f.label, sizeof f.label, "%s", label);
    f.cell = static_cast<int16_t>(cell + std::strlen(f.label) + 1);
    if (type == 'S' || type == 'C')
      f.text_target = va_arg(args, char*);
    else if (type == 'L')
      f.long_target = va_arg(args, int32_t*);
    else
      f.int_target = va_arg(args, int16_t*);
    int width = va_arg(args, int);
    f.width = static_cast<int16_t>(width < 0 ? 0 : width > MAX_WIDTH ? MAX_WIDTH : width);
    if (type == 'S') {
      // A target holds its width plus the terminator, and at least the text
      // it holds now.
      size_t held = std::strlen(f.text_target);
      // With width 10, a held text of 3 characters gives room 11 and one of 14 gives room 15.
      f.room = static_cast<int16_t>((held > static_cast<size_t>(f.width) ? held : static_cast<size_t>(f.width)) + 1);
    }
    render_value(f);
    draw_field(f);
  }
  va_end(args);
  field_count = static_cast<int16_t>(count);
  form_active = 1;
  enter_field(0);
}

void form_redraw() {
  if (!form_active) return;
  clear_rows(form_row, 25);
  for (int i = 0; i < field_count; ++i) draw_field(form_fields[i]);
  if (field_count > 0) cursor_to_cell(static_cast<int16_t>(form_fields[current_field].cell + edit_pos));
}

void form_key(int ch, int ext) {
  // Without a field there is nothing to edit, so every key is ignored, ESC and ENTER too.
  if (!form_active || field_count == 0) return;
  if (ch == 27) {
    form_abandon();
  } else if (ch == 13) {
    form_commit();
  } else if (ext == PC_UP.plain || ext == PC_SHIFT_TAB) {
    enter_field(current_field == 0 ? static_cast<int16_t>(field_count - 1) : static_cast<int16_t>(current_field - 1));
  } else if (ext == PC_DOWN.plain || ch == 9) {
    enter_field(current_field + 1 >= field_count ? 0 : static_cast<int16_t>(current_field + 1));
  } else if (ext == PC_RIGHT.plain) {
    move_cursor(1);
  } else if (ext == PC_LEFT.plain) {
    move_cursor(-1);
  } else if (ch == 8) {
    backspace();
  } else if (ext == 0 && ch >= 0x20 && ch <= 0x7E) {
    type_character(static_cast<char>(ch));
  }
}
