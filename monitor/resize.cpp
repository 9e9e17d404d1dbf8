// The interactive resize (Alt-S): Up and Down move the status row between the
// selected window and the one below it, Enter ends. The ports are stopped
// meanwhile and every window starts empty afterwards.
#include "common/screen.h"
#include "common/scan_codes.h"
#include "monitor/form_editor.h"
#include "monitor/frame_texts.h"
#include "monitor/resize.h"
#include "monitor/status_rows.h"
#include "monitor/port_rec.h"
#include "monitor/run_settings.h"
#include "monitor/serial/port_control.h"
#include "platform/console.h"

namespace {

const char resize_prompt[] =
    "             Up/Down arrow to move window.   ENTER to complete.                 ";
static_assert(sizeof resize_prompt - 1 == 80, "the prompt fills the status row");

void blank_status_row(int s) {
  int row = status_row(s);
  if (row >= 0) put_fmt(static_cast<int16_t>(row * 80), ports[0].color1, "%80s", "");
}

// One arrow key: the status row of s moves by one row, keeping at least one
// text row in s and in the window below it.
void move_boundary(int s, int ext) {
  PortRec& w = ports[s];
  PortRec& n = ports[s + 1];
  if (ext == PC_UP.plain && w.bottom > w.top) {
    --w.bottom;
    --n.top;
  } else if (ext == PC_DOWN.plain && w.bottom < n.bottom - 2) {
    ++w.bottom;
    ++n.top;
  }
}

}  // namespace

void resize_windows() {
  int s = selected;
  for (int i = 0; i < port_count; ++i) port_stop(i);
  clear_rows(1, 23);
  put_fmt(1920, ports[0].color1, "%-80s", "Resizing Window...");
  for (;;) {
    draw_status();
    int row = status_row(s);
    if (row >= 0) put_text(static_cast<int16_t>(row * 80), border1, resize_prompt);
    int c = read_key();
    if (c == 0) {
      int ext = read_key();
      blank_status_row(s);
      move_boundary(s, ext);
    }
    if (c == 0x0D) break;
  }
  note_layout_chosen(false);
  for (int i = 0; i < port_count; ++i) {
    port_restart(i);
    ports[i].cursor = static_cast<int16_t>(ports[i].top * 80);
  }
  draw_status();
  // A form left open under the resize comes back as it was, never hidden
  // under the help line while it still takes the keys.
  if (form_active) form_redraw();
  else draw_help(help_page);
  ports[port_count].cursor = static_cast<int16_t>(ports[port_count].top * 80);
}
