// Where the windows lie: the default geometry for the port count, or the
// rows kept from the configuration file when they form a sound stack; then
// the whole frame is drawn and the ports are started.
#include "monitor/frame_texts.h"
#include "monitor/layout.h"
#include "monitor/status_rows.h"

#include "common/screen.h"
#include "monitor/port_rec.h"
#include "monitor/serial/port_control.h"

namespace {

// Rows 1 to 20 shared evenly: each port gets h text rows and a status row.
void default_geometry() {
  int h = 20 / port_count - 1;
  for (int b = 0; b < port_count; ++b) {
    ports[b].top = static_cast<int16_t>(b * (h + 1) + 1);
    ports[b].bottom = static_cast<int16_t>(ports[b].top + h - 1);
  }
}

}  // namespace

bool geometry_sound() {
  int prev_status = 0;  // row 0 is the title
  for (int b = 0; b < port_count; ++b) {
    const PortRec& p = ports[b];
    if (p.top <= prev_status || p.top > p.bottom || p.bottom > 21) return false;
    prev_status = p.bottom + 1;
  }
  return prev_status + 1 <= 22;
}

int layout_windows(int16_t default_flag) {
  if (port_count < 1) port_count = 1;
  if (port_count > 4) port_count = 4;
  for (int b = 0; b < port_count; ++b) ports[b].active = 0;
  // Rows that overlap, leave the screen or leave no room for the combined
  // window can only come from a damaged file: they give way to the default.
  if (default_flag == 1 || !geometry_sound()) default_geometry();
  for (int b = 0; b < port_count; ++b) ports[b].cursor = static_cast<int16_t>(ports[b].top * 80);
  PortRec& combined = ports[port_count];
  combined.top = static_cast<int16_t>(ports[port_count - 1].bottom + 2);
  combined.bottom = 22;
  combined.cursor = static_cast<int16_t>(combined.top * 80);
  clear_rows(1, 25);
  if (selected >= port_count) selected = static_cast<int16_t>(port_count - 1);
  if (selected < 0) selected = 0;
  draw_title();
  for (int b = 0; b < port_count; ++b) port_restart(b);
  draw_status();
  draw_help(help_page);
  return 0;
}
