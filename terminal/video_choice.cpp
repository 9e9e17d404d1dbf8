// Choosing the video state from the terminal.
#include "terminal/video_choice.h"

namespace hosted {

bool colour_refused(const char* no_color) { return no_color && *no_color; }

VideoState video_state_for(bool on_terminal, bool colours_shown) {
  if (!on_terminal) return VideoState{MODE_GRAPHICS, ADAPTER_VGA};
  if (!colours_shown) return VideoState{MODE_MONO_TEXT, ADAPTER_MDA};
  return VideoState{MODE_COLOUR_TEXT, ADAPTER_VGA};
}

}  // namespace hosted
