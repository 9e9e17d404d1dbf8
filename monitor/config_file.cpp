// The configuration file beside the executable: its name, and the record
// stream stored with the line-end translation of a text-mode file (every
// 0x0A stored as 0x0D 0x0A; 0x0D alone and 0x1A are ordinary bytes).
#include "monitor/config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/settings_unsaved.h"
#include "platform/files.h"

void make_config_path(const char* own_path, char* out, size_t room) {
  if (room == 0) return;
  size_t length = std::strlen(own_path);
  size_t keep = length >= 3 ? length - 3 : 0;
  if (keep + 3 >= room) {
    out[0] = '\0';
    return;
  }
  std::memcpy(out, own_path, keep);
  std::memcpy(out + keep, "CFG", 4);
}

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
  std::FILE* f = path[0] != '\0' ? open_file(path, "wb") : nullptr;
  if (f == nullptr) return settings_unsaved("tapline", path, path[0] != '\0' ? errno : ENAMETOOLONG);
  uint8_t stream[CONFIG_STREAM_SIZE];
  config_image(stream);
  bool written = true;
  for (uint8_t b : stream) {
    if (b == 0x0A && std::fputc(0x0D, f) == EOF) written = false;
    if (std::fputc(b, f) == EOF) written = false;
  }
  int error = written ? 0 : errno;
  if (std::fclose(f) != 0 && written) {
    written = false;
    error = errno;
  }
  return written ? 0 : settings_unsaved("tapline", path, error);
}
