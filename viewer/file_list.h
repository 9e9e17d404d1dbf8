// The chooser's list of directory entries, the texts of its rows, and the
// chooser that picks one of them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace viewer {

struct FileEntry {
  char file_name[256];  // the whole name, as the directory search gives it
  int64_t file_size;    // bytes
  uint16_t file_time;   // DOS packed time of the last write
  uint16_t file_date;   // DOS packed date of the last write
  FileEntry* next;
  FileEntry* prev;
};

struct FileList {
  FileEntry* first_entry;    // none when the list is empty
  FileEntry* current_entry;  // the selected entry
  FileEntry* top_entry;      // the entry shown on row 1
  int16_t entry_count;
};

// Fills the list with the regular files of the current directory that match
// the pattern, in directory order.
void build_file_list(FileList* list, const char* pattern);
void free_file_list(FileList* list);

// The row texts, each into a buffer of ROW_TEXT_SIZE characters.
constexpr size_t ROW_TEXT_SIZE = 48;
void format_size(int64_t size, char* out);
void format_date(uint16_t date, char* out);
void format_time(uint16_t time, char* out);

}  // namespace viewer
