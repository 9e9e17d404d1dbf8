// The names of a capture's companion files, formed from the capture's name.
#include "viewer/tag_name.h"

#include <cstring>

#include "common/companion_names.h"
#include "platform/dir_search.h"

namespace viewer {

// Forms a companion's name by cutting the capture's name at a dot and adding a suffix, with a
// selector that picks this rule or the shared one; out is emptied before name is read, so the two
// must not share a buffer.
bool viewer_companion_name(const char* name, const char* suffix, char* out, size_t out_size) {
  if (out_size > 0) out[0] = '\0';
  size_t length = strnlen(name, PATH_SIZE);
  if (length >= PATH_SIZE) return false;
  const char* slash = std::strrchr(name, '/');
  const char* base = slash ? slash + 1 : name;
  const char* first_dot = std::strchr(base, '.');
  // Searching from base keeps dots in directories: "a.b/cap.x.TXT" keeps 7 characters and with
  // "MRG" gives "a.b/cap.MRG", which needs out_size 12.
  size_t keep = first_dot ? static_cast<size_t>(first_dot - name) : length;
  size_t suffix_length = std::strlen(suffix);
  if (keep + 1 + suffix_length + 1 > out_size) return false;
  std::memcpy(out, name, keep);
  out[keep] = '.';
  std::memcpy(out + keep + 1, suffix, suffix_length + 1);
  return true;
}

bool companion_choice(const char* name, int choice, const char* suffix, char* out, size_t out_size) {
  if (out_size > 0) out[0] = '\0';
  if (strnlen(name, PATH_SIZE) >= PATH_SIZE) return false;
  // Any choice but 0 takes the viewer's rule, so callers must stop at COMPANION_CHOICES
  // themselves.
  bool made = choice == 0 ? make_companion_name(name, suffix, out, out_size)
                          : viewer_companion_name(name, suffix, out, out_size);
  if (!made && out_size > 0) out[0] = '\0';
  return made;
}

}  // namespace viewer
