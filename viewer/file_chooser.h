// The file chooser: the list of files in rows 1 to 22 with a highlighted
// selection that the arrow keys move, Enter to take it, ESC to leave.
#pragma once
#include <cstddef>
#include <cstdint>

#include "viewer/file_list.h"

namespace viewer {

// Runs the chooser: out_name receives the chosen name, or is empty after ESC.
void choose_file(char* out_name, size_t out_size, FileList* list);
void draw_file_list(const FileList* list);

void list_scroll_back(FileList* list, int n);
void list_scroll_forward(FileList* list, int n);

}  // namespace viewer
