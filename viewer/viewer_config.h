// The viewer's colour settings and their 26-byte file beside the executable.
#pragma once
#include <cstdint>

#include "platform/dir_search.h"

namespace viewer {

// Thirteen 16-bit words, stored little-endian in this order; only the low
// byte of a colour word is used as the attribute.
struct ViewerConfig {
  uint16_t reserved;      // kept as read
  uint16_t list_attr;     // chooser rows, key row
  uint16_t select_attr;   // the chooser's selected row
  uint16_t border1;       // title row, status row, load messages
  uint16_t border2;       // kept as read
  uint16_t color1[4];     // printable bytes of ports 0 to 3
  uint16_t color2[4];     // mnemonics of ports 0 to 3
};

enum : int { VIEWER_CONFIG_BYTES = 26 };

extern ViewerConfig viewer_config;

// The configuration file's path, by the settings files' name rule
// (common/config_path.h); empty when the own path does not fit.
extern char config_path[PATH_SIZE];

void set_viewer_defaults();
// 0 when the file could be opened, 1 when not (the settings stay as they are).
int load_viewer_config(const char* path);
int save_viewer_config(const char* path);

}  // namespace viewer
