// Placeholder until the form editor lands: no form ever opens.
#include "monitor/form_editor.h"

FormField form_fields[30];
int16_t form_active = 0;
int16_t field_count = 0;
int16_t current_field = 0;
int16_t edit_pos = 0;
int16_t cursor_moved = 0;
int16_t port_pending = 0;
int16_t layout_pending = 0;
int16_t capture_pending = -1;

void open_form(int16_t, const char*, ...) {}
void form_key(int, int) {}
void escape_text(const char*, char* out) { out[0] = '\0'; }
void unescape_text(const char*, char* out) { out[0] = '\0'; }
