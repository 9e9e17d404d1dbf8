// The monitor's main program: start-up, then the loop until Alt-X.
#include "monitor/main_loop.h"
#include "platform/process.h"

int program_main(int argc, char** argv) {
  monitor_startup(argc > 0 ? argv[0] : "");
  monitor_run();
}
