// The file chooser: the list of files in rows 1 to 22 with a highlighted
// selection that the arrow keys move, Enter to take it, ESC to leave.
#include <cstring>

#include "common/screen.h"
#include "common/scan_codes.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "viewer/file_list.h"
#include "viewer/file_chooser.h"
#include "viewer/viewer_config.h"
#include "viewer/viewer_screen.h"

namespace viewer {

namespace {

// Lets the user pick one entry of a linked list with the keyboard. choose_file draws the frame
// once, then repeats: draw the rows, read a key, move the selection. The list itself holds the
// selected entry and the entry on the top row, while a local row number tells whether a move stays
// inside the window or has to scroll it by one.
enum : int { WINDOW_ROWS = 22, KEY_ENTER = 13, KEY_ESC = 27, SCAN_UP = PC_UP.plain, SCAN_DOWN = PC_DOWN.plain };

void draw_chooser_frame(const FileList* list) {
  if (list->first_entry == nullptr) {
    put_row(24 * 80 + 1, viewer_config.list_attr, 77,
            {{0, "No [*.TXT] files in current directory"}, {67, "ESC - Quit"}});
    return;
  }
  put_row(23 * 80, viewer_config.border1, 80, {{26, "Choose a file to view"}});
  put_row(24 * 80 + 1, viewer_config.list_attr, 77, {{0, "\x18\x19 Enter - Select file"}, {67, "ESC - Quit"}});
}

}  // namespace

// Stops early at the first entry, so a larger n is harmless; an empty list is left as it is.
void list_scroll_back(FileList* list, int n) {
  for (; n > 0 && list->top_entry != nullptr && list->top_entry->prev != nullptr; --n)
    list->top_entry = list->top_entry->prev;
}

void list_scroll_forward(FileList* list, int n) {
  for (; n > 0 && list->top_entry != nullptr && list->top_entry->next != nullptr; --n)
    list->top_entry = list->top_entry->next;
}

// Rows below the last entry are not blanked. choose_file scrolls only when another entry follows a
// full window, so rows once filled stay filled.
void draw_file_list(const FileList* list) {
  const FileEntry* e = list->top_entry;
  for (int row = 1; e != nullptr && row <= WINDOW_ROWS; ++row, e = e->next) {
    char size[ROW_TEXT_SIZE], date[ROW_TEXT_SIZE], time[ROW_TEXT_SIZE];
    format_size(e->file_size, size);
    format_date(e->file_date, date);
    format_time(e->file_time, time);
    char shown[sizeof e->file_name];
    screen_name(e->file_name, shown, sizeof shown);
    uint16_t attr = e == list->current_entry ? viewer_config.select_attr : viewer_config.list_attr;
    // The precisions cut as well as pad, so a long name cannot push the other columns aside. Row 1
    // starts at cell 95, which is column 15.
    put_fmt(static_cast<int16_t>(row * 80 + 15), attr, " %-13.13s  %7.7s  %s  %s ", shown, size, date, time);
  }
}

void choose_file(char* out_name, size_t out_size, FileList* list) {
  draw_chooser_frame(list);
  // Row 0 is right only while current_entry equals top_entry, as build_file_list leaves them.
  int row_index = 0;
  for (;;) {
    draw_file_list(list);
    int key = read_key();
    if (key == KEY_ESC) {
      out_name[0] = '\0';
      return;
    }
    FileEntry* current = list->current_entry;
    if (key == KEY_ENTER && current != nullptr) {
      size_t length = strnlen(current->file_name, sizeof current->file_name);
      if (length >= out_size) length = out_size - 1;
      std::memcpy(out_name, current->file_name, length);
      out_name[length] = '\0';
      return;
    }
    if (key != 0) continue;
    // A 0 announces a second code for a special key. It is read even when the list is empty, or it
    // would be taken for a key of its own on the next round.
    int scan = read_key();
    if (current == nullptr) continue;
    if (scan == SCAN_UP && current->prev != nullptr) {
      list->current_entry = current->prev;
      if (row_index > 0) {
        --row_index;
      } else {
        list_scroll_back(list, 1);
      }
    } else if (scan == SCAN_DOWN && current->next != nullptr) {
      list->current_entry = current->next;
      // Rows count from 0 to 21; at 21 the window moves instead and the selection stays on the
      // bottom row.
      if (row_index < WINDOW_ROWS - 1) {
        ++row_index;
      } else {
        list_scroll_forward(list, 1);
      }
    }
  }
}

}  // namespace viewer
