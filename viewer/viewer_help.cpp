// The help page of the viewer's keys.
#include "viewer/viewer_help.h"

#include "common/screen.h"
#include "platform/console.h"
#include "viewer/viewer_config.h"
#include "viewer/viewer_screen.h"

namespace viewer {

namespace {

// Each entry takes one row from row 2 on, blank ones included, so at most 22 fit above the key
// row.
const char* const help_lines[] = {
    "Keys of the viewer",
    "",
    "Up, Down           one line back or on",
    "PgUp, PgDn         one page (22 lines) back or on",
    "Home, Ctrl-Home    the first line",
    "End, Ctrl-End      the end of the file (once it has been read)",
    "Alt-F              choose another file",
    "Alt-X              leave the viewer",
    "",
    "F1                 this page",
    "Alt-L              follow mode: take in what is appended, stay at the end",
    "Alt-S              search: text as in the forms (^M, %0D), or # and hex bytes",
    "F3, Shift-F3       the next and the previous match",
    "Alt-T              the time column (with a time file beside the capture)",
    "Alt-G              go to the first byte at or after a time",
    "Alt-V              the hex view: 16 bytes a line",
};

}  // namespace

// Waits for a key without indexing, and leaves the page on screen: the caller redraws everything
// afterwards.
void show_help() {
  clear_rows(1, 23);
  int row = 2;
  // A cell is row * 80 + column, so the first line starts at 162, row 2, column 2.
  for (const char* line : help_lines) put_text(static_cast<int16_t>(row++ * 80 + 2), viewer_config.list_attr, line);
  put_row(24 * 80 + 1, viewer_config.list_attr, 78, {{0, "Any key - Back"}});
  // A special key arrives as 0 and then its scan code; the second read keeps that code from
  // reaching the key loop as a separate key.
  if (read_key() == 0) read_key();
}

}  // namespace viewer
