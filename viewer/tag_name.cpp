// The name of a capture's tag file, formed from the capture's name.
#include "viewer/tag_name.h"

#include <cstring>

#include "platform/dir_search.h"

namespace viewer {

int make_tag_name(const char* name, char* out, size_t out_size) {
  if (out_size > 0) out[0] = '\0';
  size_t length = strnlen(name, PATH_SIZE);
  if (length >= PATH_SIZE) return 1;
  const char* slash = std::strrchr(name, '/');
  const char* base = slash ? slash + 1 : name;
  const char* dot = std::strchr(base, '.');
  size_t keep = dot ? static_cast<size_t>(dot - name) : length;
  if (keep + 5 > out_size) return 1;
  std::memcpy(out, name, keep);
  std::memcpy(out + keep, ".MRG", 5);
  return 0;
}

}  // namespace viewer
