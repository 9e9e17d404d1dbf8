// Building and freeing the chooser's list of files, and the size, date and
// time texts of its rows.
#include "viewer/file_list.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dir_search.h"
#include "platform/process.h"

namespace viewer {

namespace {

// Appends one entry after last; returns it, or null when it could not be had.
FileEntry* append_entry(FileList* list, FileEntry* last, const FindData& found) {
  auto* entry = static_cast<FileEntry*>(std::malloc(sizeof(FileEntry)));
  if (entry == nullptr) {
    print_text("Error could not allocate node\r\n");
    return nullptr;
  }
  std::memcpy(entry->file_name, found.name, sizeof entry->file_name);
  entry->file_name[sizeof entry->file_name - 1] = '\0';
  entry->file_size = found.size > INT64_MAX ? INT64_MAX : static_cast<int64_t>(found.size);
  entry->file_time = found.time;
  entry->file_date = found.date;
  entry->next = nullptr;
  entry->prev = last;
  if (last != nullptr) {
    last->next = entry;
  } else {
    list->first_entry = list->top_entry = entry;
  }
  ++list->entry_count;
  return entry;
}

}  // namespace

void build_file_list(FileList* list, const char* pattern) {
  std::memset(list, 0, sizeof *list);
  FindData found;
  int status = find_first(pattern, 0, &found);
  FileEntry* last = nullptr;
  // The count is 16 bits wide: a directory with more files lists the first 32767.
  while (status == 0) {
    last = append_entry(list, last, found);
    if (last == nullptr || list->entry_count == INT16_MAX) {
      find_close(&found);
      break;
    }
    status = find_next(&found);
  }
  list->current_entry = list->first_entry;
}

void free_file_list(FileList* list) {
  FileEntry* e = list->first_entry;
  while (e != nullptr) {
    FileEntry* next = e->next;
    std::free(e);
    e = next;
  }
  std::memset(list, 0, sizeof *list);
}

// Up to 999,999 bytes the size is shown in full, with a comma before the last
// three digits once it has five or more. Larger sizes are shown in decimal
// megabytes, gigabytes or terabytes with three significant digits, cut rather
// than rounded: "1.00 MB", "12.3 MB", "123 MB", "1.23 GB".
void format_size(int64_t size, char* out) {
  if (size < 0) size = 0;
  if (size < 10000) {
    std::snprintf(out, ROW_TEXT_SIZE, "%" PRId64, size);
    return;
  }
  if (size < 1000000) {
    std::snprintf(out, ROW_TEXT_SIZE, "%" PRId64 ",%03" PRId64, size / 1000, size % 1000);
    return;
  }
  static const char* const units[] = {"MB", "GB", "TB", "PB", "EB"};
  int unit = 0;
  int64_t scale = 1000000;
  while (unit < 4 && size / scale >= 1000) {
    scale *= 1000;
    ++unit;
  }
  int64_t whole = size / scale;
  int64_t rest = size % scale;
  if (whole >= 100) {
    std::snprintf(out, ROW_TEXT_SIZE, "%" PRId64 " %s", whole, units[unit]);
  } else if (whole >= 10) {
    std::snprintf(out, ROW_TEXT_SIZE, "%" PRId64 ".%" PRId64 " %s", whole, rest / (scale / 10), units[unit]);
  } else {
    std::snprintf(out, ROW_TEXT_SIZE, "%" PRId64 ".%02" PRId64 " %s", whole, rest / (scale / 100), units[unit]);
  }
}

void format_date(uint16_t date, char* out) {
  int month = (date >> 5) & 0x0F;
  int day = date & 0x1F;
  int year = (80 + (date >> 9)) % 100;
  std::snprintf(out, ROW_TEXT_SIZE, "%02d-%02d-%02d", month, day, year);
}

void format_time(uint16_t time, char* out) {
  int hour = time >> 11;
  int minute = (time >> 5) & 0x3F;
  int second = (time & 0x1F) * 2;
  // Noon to 12:59 is 12 pm, as on a 12-hour clock.
  int shown = hour == 12 ? 12 : hour % 12;
  std::snprintf(out, ROW_TEXT_SIZE, "%02d:%02d:%02d %cm", shown, minute, second, hour < 12 ? 'a' : 'p');
}

}  // namespace viewer
