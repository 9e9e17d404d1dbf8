// The monitor's only way out (Alt-X): ports released, captures closed,
// settings saved, screen cleared.
#include "common/screen.h"
#include "monitor/capture.h"
#include "monitor/config_file.h"
#include "monitor/exit_sequence.h"
#include "monitor/startup.h"
#include "monitor/port_rec.h"
#include "monitor/run_settings.h"
#include "monitor/serial/port_control.h"
#include "platform/process.h"

void exit_sequence() {
  for (int i = 0; i < port_count; ++i) port_stop(i);
  close_captures_at_exit();
  keep_file_settings();
  save_config(config_path);
  clear_rows(0, 25);
  program_exit(0);
}
