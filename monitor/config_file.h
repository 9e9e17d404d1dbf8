// The monitor's configuration file: header, four settings blocks, twelve keys.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/config_path.h"

// The record stream: 6 header bytes, 4 settings blocks of 74, 12 keys of 59.
constexpr size_t CONFIG_STREAM_SIZE = 6 + 4 * 74 + 12 * 59;

// 0 when the file was opened and read (also when it ended early), 1 when it
// could not be opened or read at all (a directory); nothing changes then.
int load_config(const char* path);
// 0 when the whole stream was written and the file closed; 1 otherwise, and
// then one line naming the file and the reason goes to standard error.
int save_config(const char* path);
