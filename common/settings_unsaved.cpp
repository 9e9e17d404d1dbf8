// The message for a settings file that could not be written.
#include "common/settings_unsaved.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/process.h"

int settings_unsaved(const char* program, const char* path, int error) {
  char line[4200];
  std::snprintf(line, sizeof line, "%s: settings not saved to %s: %s", program, file_shown_as(path),
                std::strerror(error));
  print_error_line(line);
  return 1;
}
