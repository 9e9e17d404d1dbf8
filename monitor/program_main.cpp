// The monitor's main program: start-up, then the loop until Alt-X.
#include "monitor/capture_sets.h"
#include "monitor/main_loop.h"
#include "monitor/startup.h"
#include "platform/process.h"
#include "platform/unattended.h"

int program_main(int argc, char** argv) {
  monitor_startup(argc > 0 ? argv[0] : "");
  // Unattended, every port and the merged stream are captured from the start.
  if (unattended() && unattended_captures()) capture_sets_start();
  monitor_run();
}
