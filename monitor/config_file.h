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

// The stream as the variables hold it now.
void config_image(uint8_t out[CONFIG_STREAM_SIZE]);
// Puts the first n bytes of a stream into the variables, as a file that ends
// after n stream bytes does; the variables behind them keep their values.
// Text fields are then cut to their buffers: the last byte of each is made
// the terminator, so no text is ever read past its buffer.
void apply_config_image(const uint8_t* stream, size_t n);
