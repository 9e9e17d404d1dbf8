// Companion names: the rule of the tag file, shared by the time file.
#include "common/companion_names.h"

#include <cstring>

bool make_companion_name(const char* capture, const char* suffix, char* out, size_t room) {
  size_t length = std::strlen(capture);
  const char* slash = std::strrchr(capture, '/');
  const char* last = slash ? slash + 1 : capture;
  size_t last_length = length - static_cast<size_t>(last - capture);
  // Only the last component is searched, so a dot in a directory name does not count. "/d/a.c" has
  // exactly three characters there: keep is 3 and "MRG" gives "/d/MRG".
  bool replace = last_length >= 3 && std::strchr(last, '.') != nullptr;
  size_t keep = replace ? length - 3 : length;
  size_t suffix_length = std::strlen(suffix);
  size_t total = keep + (replace ? 0 : 1) + suffix_length;
  // total leaves out the terminator, so a total equal to room is refused too; out is untouched on
  // this return.
  if (room == 0 || total >= room) return false;
  std::memcpy(out, capture, keep);
  if (!replace) out[keep++] = '.';
  std::memcpy(out + keep, suffix, suffix_length + 1);
  // X.MRG with suffix "MRG" gives itself: false, though out is already filled.
  return std::strcmp(out, capture) != 0;
}

bool make_tag_name(const char* capture, char* out, size_t room) { return make_companion_name(capture, "MRG", out, room); }

bool make_time_name(const char* capture, char* out, size_t room) { return make_companion_name(capture, "TIM", out, room); }
