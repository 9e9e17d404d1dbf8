// Keys of the monitor: editing keys to an open form, extended keys to the
// command table, every other key byte to the selected port.
#include "common/screen.h"
#include "common/scan_codes.h"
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

// Reads one key at a time and decides who gets it. take_waiting_key splits the input into a
// character and an extended code, and an open form takes the keys it edits with. Otherwise the
// code goes through dispatch_key and a character goes to the selected port. The help page's menu
// enters at dispatch_key too, so a letter chosen there acts like the key itself. Most commands act
// on the shared index selected.
bool is_form_key(int c, int ext) {
  if (c == 0x0D || c == 0x08 || c == 0x1B || c == 0x09) return true;
  if (c >= 0x20 && c <= 0x7E) return true;
  // Other extended keys, such as the Alt letters, are not the form's and reach the command table
  // even while it is open.
  return ext == PC_SHIFT_TAB || ext == PC_UP.plain || ext == PC_DOWN.plain || ext == PC_LEFT.plain ||
         ext == PC_RIGHT.plain;
}

void select_window(int step) {
  int s = selected + step;
  // Wraps at both ends: with three ports, Down from 2 goes to 0 and Up from 0 goes to 2.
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
  // A nonzero result means the byte was accepted; otherwise the error is written over the count
  // column of the port's status row, if it has one.
  if (comsend(static_cast<uint8_t>(c))) return;
  int row = status_row(selected);
  if (row >= 0) put_text(static_cast<int16_t>(row * 80 + STATUS_COUNT_COLUMN), border1, "Send Err");
}

}  // namespace

void dispatch_key(int ext) {
  switch (ext) {
    case PC_DOWN.plain: select_window(1); return;
    case PC_UP.plain: select_window(-1); return;
    // Needs no return, because exit_sequence never comes back.
    case alt_scan_code('x'): exit_sequence();
    case alt_scan_code('s'): resize_windows(); return;
    case alt_scan_code('c'): window_clear(selected); return;
    case alt_scan_code('p'): open_port_form(); return;
    case alt_scan_code('n'): open_count_form(); return;
    case PC_RIGHT.plain: show_help_page(1); return;
    case PC_LEFT.plain: show_help_page(0); return;
    case alt_scan_code('h'):
      ports[selected].hold = !ports[selected].hold;
      draw_status();
      return;
    case PC_PGDN.plain: toggle_capture(selected); return;
    // Ports are numbered 0 to 3, so 4 stands for the merged capture of all windows.
    case PC_PGDN.alt: toggle_capture(4); return;
    // Acting on the selected port's line (keys beyond the original table).
    case alt_scan_code('d'): line_toggle(selected, LINE_DTR); return;
    case alt_scan_code('r'): line_toggle(selected, LINE_RTS); return;
    case alt_scan_code('t'): line_pulse(selected, LINE_DTR); return;
    case alt_scan_code('y'): line_pulse(selected, LINE_DTR | LINE_RTS); return;
    case alt_scan_code('b'): line_break(selected); return;
    case alt_scan_code('v'): cycle_view(selected); return;
    case alt_scan_code('e'): toggle_echo(selected); return;
    case PC_F12.plain: show_keys_page(); return;
    case alt_scan_code('w'): show_wiring_page(); return;
    default: break;
  }
  // Each set of ten codes is one unbroken run. The third plain key sends fkeys[2], while
  // open_fkey_form counts from 1 and gets 3.
  if (ext >= function_key(1).plain && ext <= function_key(10).plain)
    comsendstr(fkeys[ext - function_key(1).plain].command);
  else if (ext >= function_key(1).alt && ext <= function_key(10).alt)
    open_fkey_form(ext - function_key(1).alt + 1);
}

int take_waiting_key() {
  int ext = 0;
  int c = read_key();
  // An extended key arrives as 0 and then its code. The second read is made only if something
  // waits, so a lone 0 leaves ext at 0.
  if (c == 0 && key_waiting()) ext = read_key();
  // Released before the key is acted on, so that a notice raised by this very key stays up until
  // the next one.
  release_help_notice();
  if (form_active && is_form_key(c, ext)) {
    form_key(c, ext);
    return 1;
  }
  dispatch_key(ext);
  if (c != 0) send_typed(c);
  return 1;
}
