// The one-line form editor on rows 23 and 24, its pending applies and the
// escape notation of text fields.
#pragma once
#include <cstddef>
#include <cstdint>

struct FormField {
  char label[31];
  char type;            // 'S', 'C', 'D', 'H' or 'L'
  int16_t cell;
  int16_t width;
  char* text_target;
  int16_t* int_target;
  int32_t* long_target;
  char edit[52];
  // S only: bytes the text target holds, terminator included. The commit
  // never stores more than this.
  int16_t room;
};

extern FormField form_fields[30];
extern int16_t form_active;
extern int16_t field_count;
extern int16_t current_field;
extern int16_t edit_pos;
extern int16_t cursor_moved;
extern int16_t port_pending;
extern int16_t layout_pending;
extern int16_t capture_pending;

// Per field of the type string: cell (int), label (const char*), target
// (char*, int16_t* or int32_t* by the letter) and width (int).
void open_form(int16_t row, const char* types, ...);
void form_key(int ch, int ext);
// Draws the open form again (after something drew over rows 23 and 24) and
// puts the cursor back in its field; does nothing while no form is open.
void form_redraw();

// The shown form of a stored text. out must hold three bytes per stored
// byte plus the terminator.
void escape_text(const char* raw, char* out);
// The stored form of a shown text; never longer than the text.
void unescape_text(const char* text, char* out);
