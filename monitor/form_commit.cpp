// The commit of a form, in its fixed order around the stores: ports are
// stopped with the settings they were started with, the fields are stored,
// then the ports start again from the stored settings.
#include "monitor/form_commit.h"

#include "monitor/capture.h"
#include "monitor/form_editor.h"
#include "monitor/escape_notation.h"
#include "monitor/frame_texts.h"
#include "monitor/layout.h"
#include "monitor/status_rows.h"
#include "monitor/port_rec.h"
#include "monitor/run_settings.h"
#include "monitor/serial/port_control.h"

namespace {

// Turns the edit texts of an open form into stored values and carries out the applies armed with
// it. A commit stops ports, stores the fields, restarts or lays out anew, and last opens an armed
// capture, which can keep the form open. Abandoning only disarms the applies and closes the form.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

void store_field(const FormField& f) {
  uint32_t value = 0;
  switch (f.type) {
    case 'S':
      unescape_text_n(f.edit, f.text_target, static_cast<size_t>(f.room));
      break;
    case 'C':
      *f.text_target = f.edit[0];
      break;
    case 'H':
      // Without a digit a hexadecimal field keeps its old value, whereas a decimal one stores 0.
      // Only the low 16 bits count: 1ABCD stores ABCD.
      if (read_number(f.edit, 16, &value)) *f.int_target = static_cast<int16_t>(value & 0xFFFF);
      break;
    case 'D':
      read_number(f.edit, 10, &value);
      *f.int_target = static_cast<int16_t>(value & 0xFFFF);
      break;
    case 'L':
      read_number(f.edit, 10, &value);
      *f.long_target = static_cast<int32_t>(value);
      break;
  }
}

void close_form() {
  form_active = 0;
  draw_status();
  draw_help(help_page);
}

}  // namespace

bool read_number(const char* text, int base, uint32_t* value) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The prefix is skipped only when a hexadecimal digit follows it; of "0xg" just the 0 is read,
  // and the result is still true.
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) p += 2;
  uint32_t n = 0;
  bool any = false;
  for (; digit_value(*p) < base; ++p) {
    n = n * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit_value(*p));
    any = true;
  }
  *value = negative ? 0u - n : n;
  return any;
}

void form_commit() {
  if (port_pending) port_stop(selected);
  // This loop runs before the stores and so uses the old port_count; if a field lowers it, the
  // ports that drop out are stopped too.
  if (layout_pending)
    for (int i = 0; i < port_count; ++i) port_stop(i);
  for (int i = 0; i < field_count; ++i) store_field(form_fields[i]);
  if (port_pending) {
    port_restart(selected);
    port_pending = 0;
  }
  if (layout_pending) {
    note_layout_chosen(true);
    layout_windows(1);
    layout_pending = 0;
  }
  if (capture_pending != -1) {
    int k = capture_pending;
    // Disarmed before the call, so that an open that needs no further answer leaves nothing armed
    // for the next form.
    capture_pending = -1;
    if (open_capture(k)) {
      // The name form stays open and asks before a file is emptied.
      capture_pending = static_cast<int16_t>(k);
      return;
    }
  }
  close_form();
}

void form_abandon() {
  port_pending = 0;
  layout_pending = 0;
  capture_pending = -1;
  close_form();
}
