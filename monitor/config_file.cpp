// The configuration file: the record stream stored with the line-end
// translation of a text-mode file (every 0x0A stored as 0x0D 0x0A; 0x0D
// alone and 0x1A are ordinary bytes).
#include "monitor/config_file.h"
#include "monitor/config_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/settings_save.h"
#include "platform/files.h"

int load_config(const char* path) {
  std::FILE* f = open_file(path, "rb");
  if (f == nullptr) return 1;
  uint8_t stream[CONFIG_STREAM_SIZE];
  size_t n = 0;
  while (n < CONFIG_STREAM_SIZE) {
    int c = std::fgetc(f);
    if (c == EOF) break;
    if (c == 0x0D) {
      int next = std::fgetc(f);
      if (next == 0x0A)
        c = 0x0A;
      else if (next != EOF)
        std::ungetc(next, f);
    }
    stream[n++] = static_cast<uint8_t>(c);
  }
  // A name that opens but gives nothing to read (a directory) is no file.
  bool unreadable = n == 0 && std::ferror(f);
  std::fclose(f);
  if (unreadable) return 1;
  apply_config_image(stream, n);
  return 0;
}

int save_config(const char* path) {
  uint8_t stream[CONFIG_STREAM_SIZE];
  config_image(stream);
  uint8_t text[2 * CONFIG_STREAM_SIZE];
  size_t n = 0;
  for (uint8_t b : stream) {
    if (b == 0x0A) text[n++] = 0x0D;
    text[n++] = b;
  }
  return save_settings_file("tapline", path, text, n);
}
