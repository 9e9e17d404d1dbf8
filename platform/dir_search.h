// The directory search: find-first and find-next over the current directory.
#pragma once
#include <cstddef>
#include <cstdint>

// The longest path name the file system opens, its terminating zero included.
// Name buffers of this size hold every name that can be opened.
enum : int { PATH_SIZE = 4096 };

// Attribute bits of an entry and of a search mask.
enum : uint8_t {
  FILE_ATTR_HIDDEN = 0x02,     // a name starting with a dot
  FILE_ATTR_DIRECTORY = 0x10,
};

struct FindData {
  char name[256];   // the whole file name
  uint64_t size;    // bytes
  uint16_t date;    // packed: (year - 1980) << 9 | month << 5 | day
  uint16_t time;    // packed: hour << 11 | minute << 5 | seconds / 2
  uint8_t attrib;
  void* handle;     // search state; owned by the platform
};

// Starts a search for names matching a wildcard pattern ("*.TXT"); attribute
// mask 0 yields regular files only, FILE_ATTR_DIRECTORY adds directories and
// FILE_ATTR_HIDDEN names starting with a dot. Returns 0 when an entry was found.
int find_first(const char* pattern, int attrib, FindData* found);
// Next entry of the same search; returns 0 when one was found. The search
// state is released when no entry is left.
int find_next(FindData* found);
// Releases the search state of a search abandoned before its end.
void find_close(FindData* found);

// Packs a calendar time as the directory search reports it: dates before 1980
// become 1980-01-01 00:00:00, dates after 2107 the last second of 2107.
void pack_dos_time(int year, int month, int day, int hour, int minute, int second,
                   uint16_t* date, uint16_t* time);

// A file name as the PC's characters show it, for the screen: each UTF-8
// character becomes its PC character where there is one and "?" where not,
// as does every byte that is not part of a well-formed character. The name
// itself is unchanged for opening the file.
void screen_name(const char* name, char* out, size_t out_size);
