// Keys of the monitor: editing keys to an open form, extended keys to the
// command table, every other key byte to the selected port.
#include "common/screen.h"
#include "monitor/capture.h"
#include "monitor/form_editor.h"
#include "monitor/help_notice.h"
#include "monitor/help_page.h"
#include "monitor/frame_texts.h"
#include "monitor/resize.h"
#include "monitor/status_rows.h"
#include "monitor/exit_sequence.h"
#include "monitor/key_dispatch.h"
#include "monitor/port_rec.h"
#include "monitor/line_marks.h"
#include "monitor/serial/line_control.h"
#include "monitor/serial/local_echo.h"
#include "monitor/serial/port_service.h"
#include "monitor/serial/port_transfer.h"
#include "monitor/settings_forms.h"
#include "monitor/window_output.h"
#include "monitor/wiring_page.h"
#include "platform/console.h"

namespace {

// Extended codes an open form edits with.
enum : int {
  EXT_SHIFT_TAB = 0x0F,
  EXT_UP = 0x48,
  EXT_DOWN = 0x50,
  EXT_LEFT = 0x4B,
  EXT_RIGHT = 0x4D,
};

bool is_form_key(int c, int ext) {
  if (c == 0x0D || c == 0x08 || c == 0x1B || c == 0x09) return true;
  if (c >= 0x20 && c <= 0x7E) return true;
  return ext == EXT_SHIFT_TAB || ext == EXT_UP || ext == EXT_DOWN || ext == EXT_LEFT ||
         ext == EXT_RIGHT;
}

void select_window(int step) {
  int s = selected + step;
  if (s >= port_count) s = 0;
  if (s < 0) s = port_count - 1;
  selected = static_cast<int16_t>(s);
  highlight_selected(selected);
}

void show_help_page(int16_t page) {
  help_page = page;
  draw_help(page);
}

void cycle_view(int port) {
  if (port < 0 || port > 3) return;
  port_view[port] = static_cast<uint8_t>((port_view[port] + 1) % VIEW_COUNT);
  draw_line_marks(port);
}

void toggle_echo(int port) {
  echo_toggle(port);
  draw_line_marks(port);
}

void send_typed(int c) {
  if (comsend(static_cast<uint8_t>(c))) return;
  int row = status_row(selected);
  if (row >= 0) put_text(static_cast<int16_t>(row * 80 + STATUS_COUNT_COLUMN), border1, "Send Err");
}

}  // namespace

void dispatch_key(int ext) {
  switch (ext) {
    case EXT_DOWN: select_window(1); return;
    case EXT_UP: select_window(-1); return;
    case 0x2D: exit_sequence();
    case 0x1F: resize_windows(); return;
    case 0x2E: window_clear(selected); return;
    case 0x19: open_port_form(); return;
    case 0x31: open_count_form(); return;
    case EXT_RIGHT: show_help_page(1); return;
    case EXT_LEFT: show_help_page(0); return;
    case 0x23:
      ports[selected].hold = !ports[selected].hold;
      draw_status();
      return;
    case 0x51: toggle_capture(selected); return;
    case 0xA1: toggle_capture(4); return;
    // Acting on the selected port's line (keys beyond the original table).
    case 0x20: line_toggle(selected, LINE_DTR); return;             // Alt-D
    case 0x13: line_toggle(selected, LINE_RTS); return;             // Alt-R
    case 0x14: line_pulse(selected, LINE_DTR); return;              // Alt-T
    case 0x15: line_pulse(selected, LINE_DTR | LINE_RTS); return;   // Alt-Y
    case 0x30: line_break(selected); return;                        // Alt-B
    case 0x2F: cycle_view(selected); return;                        // Alt-V
    case 0x12: toggle_echo(selected); return;                       // Alt-E
    case 0x86: show_keys_page(); return;    // F12
    case 0x11: show_wiring_page(); return;  // Alt-W
    default: break;
  }
  if (ext >= 0x3B && ext <= 0x44) comsendstr(fkeys[ext - 0x3B].command);
  else if (ext >= 0x68 && ext <= 0x71) open_fkey_form(ext - 0x67);
}

int take_waiting_key() {
  int ext = 0;
  int c = read_key();
  if (c == 0 && key_waiting()) ext = read_key();
  release_help_notice();
  if (form_active && is_form_key(c, ext)) {
    form_key(c, ext);
    return 1;
  }
  dispatch_key(ext);
  if (c != 0) send_typed(c);
  return 1;
}
