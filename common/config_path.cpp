// The settings files' name rule, one for both programs.
#include "common/config_path.h"

#include <cstring>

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
