// A notice on the help row (row 24), held there in place of the help line
// until the next key: for a text that has no room where it belongs (a
// capture's refusal that would cover its port's label or the legend).
#pragma once

// Holds text (cut to 79 characters) for the help row and draws it there;
// draw_help shows it in place of the help line while it is held.
void hold_help_notice(const char* text);
// The held notice, or nullptr.
const char* held_help_notice();
// At a key: the notice goes and the help line is drawn again.
void release_help_notice();
