/*
 * Puts the hosted machine and the monitor's global tables back to fixed start values, so that
 * state left by one test does not reach the next. The machine is reset first and the screen buffer
 * selected last.
 */
#include "tests/support/fresh_machine.h"

#include <cstring>

#include "common/screen.h"
#include "pc/machine.h"
#include "monitor/form_editor.h"
#include "monitor/port_rec.h"
#include "monitor/serial/line_control.h"
#include "monitor/serial/local_echo.h"
#include "monitor/window_output.h"

namespace testing_support {

void fresh_machine() {
  hosted::machine_reset(true);
  std::memset(ports, 0, sizeof ports);
  std::memset(fkeys, 0, sizeof fkeys);
  port_count = border1 = border2 = selected = help_page = 0;
  std::memset(form_fields, 0, sizeof form_fields);
  form_active = field_count = current_field = edit_pos = cursor_moved = 0;
  port_pending = layout_pending = 0;
  capture_pending = -1;
  std::memset(line_timers, 0, sizeof line_timers);
  std::memset(port_view, 0, sizeof port_view);
  // Echo is switched by a toggle, so only ports with it on are toggled.
  for (int i = 0; i < 4; ++i)
    if (echo_on[i]) echo_toggle(i);
  select_screen_buffer(0x0008);
}

}  // namespace testing_support
