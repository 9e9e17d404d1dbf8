// Searching a capture's bytes: the search text as typed, and the next or
// previous place where its bytes occur.
#pragma once
#include <cstddef>
#include <cstdint>

#include "viewer/line_store.h"

namespace viewer {

constexpr size_t LONGEST_PATTERN = 64;

// The bytes a search text stands for: the escape notation of the forms
// ("^M" is 0x0D, "%0D" any byte, everything else itself), or, after a
// leading "#", hex bytes with optional spaces ("#0D 0A"). Returns the number
// of bytes (at most LONGEST_PATTERN), 0 for an empty or unreadable text.
size_t parse_search_text(const char* text, uint8_t* out);

// The first occurrence starting after the byte at `after` (from the start
// when after is UINT64_MAX), or the last one starting before `before`; false
// when there is none in the capture's bytes.
bool find_forward(const LineStore* store, const uint8_t* pattern, size_t length, uint64_t after, uint64_t* found);
bool find_backward(const LineStore* store, const uint8_t* pattern, size_t length, uint64_t before, uint64_t* found);

}  // namespace viewer
