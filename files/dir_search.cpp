// The directory search over the current directory: DOS wildcard patterns
// matched without regard to case, entries in the order the directory holds
// them, with size and the DOS packed date and time of the last write.
#include "platform/dir_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <string>

#include "terminal/cp437.h"

namespace {

struct Search {
  DIR* dir;
  std::string pattern;
  int attrib;
};

int fold(unsigned char c) { return std::toupper(c); }

// '*' stands for any run of characters, '?' for any one character; a pattern
// ending in ".*" also takes names without an extension, as "*.*" does on DOS.
bool wildcard_match(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && fold(*pattern) == fold(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  if (pattern[0] == '.' && pattern[1] == '*') {
    pattern += 2;
    while (*pattern == '*') ++pattern;
  }
  return *pattern == '\0';
}

bool fill_entry(const Search& s, const char* name, FindData* found) {
  if (!wildcard_match(s.pattern.c_str(), name)) return false;
  bool hidden = name[0] == '.';
  if (hidden && !(s.attrib & FILE_ATTR_HIDDEN)) return false;
  struct stat st;
  if (stat(name, &st) != 0) return false;
  bool directory = S_ISDIR(st.st_mode);
  if (directory ? !(s.attrib & FILE_ATTR_DIRECTORY) : !S_ISREG(st.st_mode)) return false;
  size_t length = std::strlen(name);
  if (length >= sizeof found->name) return false;
  std::memcpy(found->name, name, length + 1);
  found->size = directory ? 0 : static_cast<uint64_t>(st.st_size);
  found->attrib = static_cast<uint8_t>((directory ? FILE_ATTR_DIRECTORY : 0) | (hidden ? FILE_ATTR_HIDDEN : 0));
  struct tm local {};
  time_t when = st.st_mtime;
  if (localtime_r(&when, &local) == nullptr) {
    local = tm{};
    local.tm_year = 80;
    local.tm_mday = 1;
  }
  pack_dos_time(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, &found->date, &found->time);
  return true;
}

int next_entry(FindData* found) {
  auto* s = static_cast<Search*>(found->handle);
  if (s == nullptr) return 1;
  while (dirent* e = readdir(s->dir)) {
    if (fill_entry(*s, e->d_name, found)) return 0;
  }
  find_close(found);
  return 1;
}

}  // namespace

void pack_dos_time(int year, int month, int day, int hour, int minute, int second,
                   uint16_t* date, uint16_t* time) {
  if (year < 1980) {
    year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  } else if (year > 2107) {
    year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 59;
  }
  if (second > 59) second = 59;  // a leap second
  *date = static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
  *time = static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

int find_first(const char* pattern, int attrib, FindData* found) {
  found->handle = nullptr;
  DIR* dir = opendir(".");
  if (dir == nullptr) return 1;
  found->handle = new Search{dir, pattern, attrib};
  return next_entry(found);
}

int find_next(FindData* found) { return next_entry(found); }

void find_close(FindData* found) {
  auto* s = static_cast<Search*>(found->handle);
  if (s == nullptr) return;
  closedir(s->dir);
  delete s;
  found->handle = nullptr;
}

// A code point is taken only in its shortest form and outside the
// surrogates; anything else is one "?" per byte.
void screen_name(const char* name, char* out, size_t out_size) {
  if (out_size == 0) return;
  size_t used = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(name);
  while (*s != 0 && used + 1 < out_size) {
    unsigned char c = *s;
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    bool good = extra >= 0;
    for (int k = 1; good && k <= extra; ++k) {
      if ((s[k] & 0xC0) != 0x80) good = false;
      else cp = cp << 6 | (s[k] & 0x3F);
    }
    static const char32_t shortest[] = {0, 0x80, 0x800, 0x10000};
    if (good && (cp < shortest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) good = false;
    int code = good && cp >= 0x20 && cp != 0x7F ? hosted::cp437_code(cp) : -1;
    out[used++] = code > 0 ? static_cast<char>(code) : '?';
    s += good ? extra + 1 : 1;
  }
  out[used] = '\0';
}
