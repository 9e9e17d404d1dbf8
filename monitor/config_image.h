// The configuration record stream: the header globals, the settings blocks
// of records 0 to 3 and the function-key table as 1010 little-endian bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "monitor/config_file.h"

// The stream as the variables hold it now.
void config_image(uint8_t out[CONFIG_STREAM_SIZE]);

// Puts the first n bytes of a stream into the variables, as a file that ends
// after n stream bytes does; the variables behind them keep their values.
// Text fields are then cut to their buffers: the last byte of each is made
// the terminator, so no text is ever read past its buffer.
void apply_config_image(const uint8_t* stream, size_t n);
