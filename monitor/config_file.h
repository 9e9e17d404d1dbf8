// The monitor's configuration file: header, four settings blocks, twelve keys.
#pragma once
#include <cstddef>

// Own path with its last three characters replaced by "CFG".
void make_config_path(const char* own_path, char* out, size_t room);
int load_config(const char* path);
int save_config(const char* path);
