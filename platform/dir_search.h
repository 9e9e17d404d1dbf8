// The directory search: find-first and find-next over the current directory.
#pragma once
#include <cstdint>

struct FindData {
  char name[256];   // the whole file name
  uint32_t size;    // bytes
  uint16_t date;    // packed: (year - 1980) << 9 | month << 5 | day
  uint16_t time;    // packed: hour << 11 | minute << 5 | seconds / 2
  uint8_t attrib;
  void* handle;     // search state; owned by the platform
};

// Starts a search for names matching a wildcard pattern ("*.TXT"); attribute
// mask 0 yields regular files only. Returns 0 when an entry was found.
int find_first(const char* pattern, int attrib, FindData* found);
// Next entry of the same search; returns 0 when one was found. The search
// state is released when no entry is left.
int find_next(FindData* found);
