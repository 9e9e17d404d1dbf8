// The real terminal behind the console: the renderer of the screen buffer and
// the decoder of keys, as a participant of the machine.
#pragma once

namespace hosted {

// Takes over the terminal (raw mode, full-screen) when standard input and
// output are terminals; sets the video state from what the terminal can show.
// Returns false when there is no terminal (the video state is then a graphics
// mode, so the programs refuse to start).
bool terminal_open();
// Shows the last frame, restores the terminal; safe to call more than once.
void terminal_close();

}  // namespace hosted
