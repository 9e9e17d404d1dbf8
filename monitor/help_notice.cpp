// The notice held on the help row until the next key.
#include "monitor/help_notice.h"

#include <cstdio>

#include "monitor/frame_texts.h"
#include "monitor/port_rec.h"

namespace {

char notice[80];
bool held = false;

}  // namespace

void hold_help_notice(const char* text) {
  std::snprintf(notice, sizeof notice, "%s", text);
  held = true;
  draw_help(help_page);
}

const char* held_help_notice() { return held ? notice : nullptr; }

void release_help_notice() {
  if (!held) return;
  held = false;
  draw_help(help_page);
}
