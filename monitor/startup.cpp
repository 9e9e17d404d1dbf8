// The monitor's start-up: text-mode check, screen buffer, configuration,
// defaults and the first layout, which starts the ports.
#include "common/screen.h"
#include "monitor/capture.h"
#include "monitor/config_file.h"
#include "monitor/layout.h"
#include "monitor/startup.h"
#include "monitor/port_rec.h"
#include "monitor/run_settings.h"
#include "platform/console.h"
#include "platform/process.h"

char config_path[4096];

namespace {

// Ended from outside (terminal closed, termination request): keep what was
// captured; the configuration is written only by the normal exit.
void close_on_shutdown() { close_captures_at_exit(); }

}  // namespace

void monitor_startup(const char* own_path) {
  VideoState vs = video_state();
  if (vs.mode > 3 && vs.mode != 7) {
    print_text("must be text mode (no terminal to show it on; tapline --headless runs without one)\n");
    program_exit(1);
  }
  select_screen_buffer(vs.adapter);
  clear_rows(0, 25);
  make_config_path(own_path, config_path, sizeof config_path);
  set_defaults();
  int r = load_config(config_path);
  if (apply_run_settings()) r = 1;  // the run's ports in the default geometry
  set_shutdown_handler(close_on_shutdown);
  layout_windows(static_cast<int16_t>(r));
}
