// The video state the console reports, from what the terminal can show:
// a colour text mode on a colour terminal, the monochrome text mode where
// colours cannot or should not be shown, and a graphics mode when there is
// no terminal to show text on, so that the programs refuse to start.
#pragma once
#include "platform/console.h"

namespace hosted {

constexpr int MODE_COLOUR_TEXT = 3;
constexpr int MODE_MONO_TEXT = 7;
constexpr int MODE_GRAPHICS = 0x12;

// Whether the user asked for no colours: the NO_COLOR variable (null when
// unset) is set to something; an empty value does not count, by that
// convention.
bool colour_refused(const char* no_color);

// on_terminal: standard input and output are a terminal that can be driven;
// colours_shown: the renderer shows colours there.
VideoState video_state_for(bool on_terminal, bool colours_shown);

}  // namespace hosted
