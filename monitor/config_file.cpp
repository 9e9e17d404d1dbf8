// Placeholder until the configuration file lands: no file is read or written.
#include "monitor/config_file.h"

#include <cstring>

void make_config_path(const char* own_path, char* out, size_t room) {
  std::strncpy(out, own_path, room - 1);
  out[room - 1] = '\0';
}
int load_config(const char*) { return 1; }
int save_config(const char*) { return 1; }
