// The fixed texts of the frame: the title row and the two help lines.
#include <cstring>

#include "common/screen.h"
#include "monitor/help_notice.h"
#include "monitor/frame_texts.h"
#include "monitor/port_rec.h"

namespace {

// Columns 28 to 51 of the title row hold this, centred.
const char title_note[] = "Serial Line Monitor";
static_assert(sizeof title_note - 1 <= 24, "title note fits columns 28 to 51");

// 0x18 0x19: the Up and Down keys; 0x1A and 0x1B: Right and Left, which
// switch between the two pages.
const char help_page0[] =
    " \x18\x19 Select Port  Alt-P Port Settings  Alt-F? Set F?  Alt-N Cfg  Alt-X Exit    \x1A";
const char help_page1[] =
    " \x1B Alt-C Clear  Alt-S Size  Alt-H Hold  PgDn Capture  Alt-PgDn Merge Capture   ";
static_assert(sizeof help_page0 - 1 == 79 && sizeof help_page1 - 1 == 79,
              "help lines leave column 79 alone");

}  // namespace

void draw_title() {
  put_fmt(0, border1, "%80s", "");
  put_text(1, border1, "Tapline MKRX 2.3");
  put_text(static_cast<int16_t>(28 + (24 - std::strlen(title_note)) / 2), border1, title_note);
  put_text(68, border1, "Dec  1 1996");
}

void draw_help(int16_t page) {
  if (const char* notice = held_help_notice()) {
    put_fmt(1920, ports[0].color1, "%-79.79s", notice);
    return;
  }
  put_text(1920, ports[0].color1, page == 0 ? help_page0 : help_page1);
}
