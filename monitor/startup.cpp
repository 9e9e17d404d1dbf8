// Placeholder until the monitor's start-up lands.
#include "monitor/main_loop.h"

#include "platform/console.h"
#include "platform/process.h"

char config_path[4096];

void monitor_startup(const char*) {
  VideoState vs = video_state();
  if (vs.mode > 3 && vs.mode != 7) {
    print_text("must be text mode");
    program_exit(1);
  }
}
int monitor_visit(int i) { return i; }
void monitor_run() { program_exit(0); }
void exit_sequence() {}
