// Placeholder until the viewer lands: checks the video mode and ends.
#include "platform/console.h"
#include "platform/process.h"

int program_main(int, char**) {
  VideoState vs = video_state();
  if (vs.mode > 3 && vs.mode != 7) {
    print_text("must be text mode");
    return 1;
  }
  return 0;
}
