// The viewer's colour settings: defaults, the path of their file, and the
// file itself as the byte image of the settings record.
#include "viewer/viewer_config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/settings_save.h"
#include "platform/files.h"

namespace viewer {

ViewerConfig viewer_config;
char config_path[PATH_SIZE];

namespace {

// The fields are picked by index so the file's word order does not rest on the struct's layout.
// Indexes 5 to 8 fall in color1 and 9 to 12 in color2, so 10 gives color2[1]. Nothing checks i:
// callers keep it within 0 to 12.
uint16_t* config_word(int i) {
  switch (i) {
    case 0: return &viewer_config.reserved;
    case 1: return &viewer_config.list_attr;
    case 2: return &viewer_config.select_attr;
    case 3: return &viewer_config.border1;
    case 4: return &viewer_config.border2;
    default: return i < 9 ? &viewer_config.color1[i - 5] : &viewer_config.color2[i - 9];
  }
}

// Shifts rather than a copy of the struct keep the low byte first on any host: 0x0031 is stored as
// 31 00.
void config_to_bytes(uint8_t* image) {
  for (int i = 0; i < VIEWER_CONFIG_BYTES / 2; ++i) {
    uint16_t w = *config_word(i);
    image[2 * i] = static_cast<uint8_t>(w & 0xFF);
    image[2 * i + 1] = static_cast<uint8_t>(w >> 8);
  }
}

void config_from_bytes(const uint8_t* image) {
  for (int i = 0; i < VIEWER_CONFIG_BYTES / 2; ++i)
    *config_word(i) = static_cast<uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
}

}  // namespace

// The reserved word is not set here; it stays zero from static storage until a load fills it.
void set_viewer_defaults() {
  viewer_config.list_attr = 0x0002;
  viewer_config.select_attr = 0x0020;
  viewer_config.border1 = 0x0031;
  viewer_config.border2 = 0x0013;
  const uint16_t printable[4] = {0x0002, 0x0003, 0x0006, 0x0002};
  const uint16_t mnemonic[4] = {0x0004, 0x0005, 0x0007, 0x0021};
  for (int p = 0; p < 4; ++p) {
    viewer_config.color1[p] = printable[p];
    viewer_config.color2[p] = mnemonic[p];
  }
}

// A short file overlays only the bytes it holds; the rest keep their values.
int load_viewer_config(const char* path) {
  std::FILE* f = path[0] ? open_file(path, "rb") : nullptr;
  if (f == nullptr) return 1;
  uint8_t image[VIEWER_CONFIG_BYTES];
  // Filling the image first lets a 10-byte file change the first five words only.
  config_to_bytes(image);
  size_t got = std::fread(image, 1, sizeof image, f);
  (void)got;
  std::fclose(f);
  config_from_bytes(image);
  return 0;
}

int save_viewer_config(const char* path) {
  uint8_t image[VIEWER_CONFIG_BYTES];
  config_to_bytes(image);
  return save_settings_file("taprdr", path, image, sizeof image);
}

}  // namespace viewer
