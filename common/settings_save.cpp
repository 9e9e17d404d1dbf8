// Saving a settings file whole, or saying why not.
#include "common/settings_save.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/process.h"

int save_settings_file(const char* program, const char* path, const uint8_t* image, size_t n) {
  char reason[256];
  // make_config_path leaves an empty path when the name does not fit its buffer, so this case is
  // reported as a name too long, without trying file_replace.
  if (path[0] == '\0') std::snprintf(reason, sizeof reason, "%s", std::strerror(ENAMETOOLONG));
  else if (file_replace(path, image, n, reason, sizeof reason)) return 0;
  char line[4400];
  std::snprintf(line, sizeof line, "%s: settings not saved to %s: %s", program, file_shown_as(path), reason);
  print_error_line(line);
  return 1;
}
