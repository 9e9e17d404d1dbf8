// The names of a capture's companion files, formed from the capture's name.
#include "viewer/tag_name.h"

#include <cstring>

#include "platform/dir_search.h"

namespace viewer {

// Builds a companion's name in the caller's buffer: it works out how much of the name to keep and
// whether a dot is due, checks that everything fits, then copies the parts in order. make_tag_name
// is rule 0 with a fixed suffix.
int make_companion_name(const char* name, int rule, const char* suffix, char* out, size_t out_size) {
  if (out_size > 0) out[0] = '\0';
  size_t length = strnlen(name, PATH_SIZE);
  if (length >= PATH_SIZE) return 1;
  size_t keep;
  const char* dot = "";
  if (rule == 0) {
    const char* slash = std::strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    // Searching from base leaves dots in directory names alone: a.b/LOG.1.TXT keeps a.b/LOG and
    // drops the rest.
    const char* first_dot = std::strchr(base, '.');
    keep = first_dot ? static_cast<size_t>(first_dot - name) : length;
    dot = ".";
  } else {
    keep = length >= 3 ? length - 3 : length;
    if (length < 3) dot = ".";
  }
  size_t suffix_length = std::strlen(suffix);
  if (keep + std::strlen(dot) + suffix_length + 1 > out_size) return 1;
  std::memcpy(out, name, keep);
  std::memcpy(out + keep, dot, std::strlen(dot));
  std::memcpy(out + keep + std::strlen(dot), suffix, suffix_length + 1);
  if (rule != 0 && std::strcmp(out, name) == 0) {
    out[0] = '\0';
    return 1;
  }
  return 0;
}

int make_tag_name(const char* name, char* out, size_t out_size) {
  return make_companion_name(name, 0, "MRG", out, out_size);
}

}  // namespace viewer
