// The viewer's start-up, its key loop over the loaded capture, the switch to
// another file and the exit.
#include "viewer/viewer_main.h"

#include <cstring>

#include "common/screen.h"
#include "platform/console.h"
#include "platform/process.h"
#include "viewer/viewer_config.h"
#include "viewer/viewer_screen.h"

namespace viewer {

char file_name[PATH_SIZE + 1];
char chosen_name[PATH_SIZE + 1];
LineStore view_store;
FileList file_list;

namespace {

enum : int {
  SCAN_HOME = 0x47, SCAN_UP = 0x48, SCAN_PGUP = 0x49, SCAN_END = 0x4F, SCAN_DOWN = 0x50, SCAN_PGDN = 0x51,
  SCAN_CTRL_END = 0x75, SCAN_CTRL_HOME = 0x77, SCAN_ALT_F = 0x21, SCAN_ALT_X = 0x2D,
};

const char* const capture_pattern = "*.TXT";

// Alt-F: the chooser over the text area; a choice loads the new file from its
// first line, ESC leaves the old one where it was. The fixed rows are drawn
// before a load, as at start-up, so that a message the load writes on row 23
// stays in view.
void choose_another_file() {
  clear_rows(1, 24);
  build_file_list(&file_list, capture_pattern);
  choose_file(chosen_name, sizeof chosen_name, &file_list);
  bool chosen = chosen_name[0] != '\0';
  if (chosen) {
    std::memcpy(file_name, chosen_name, sizeof file_name);
    clear_rows(0, 25);
  }
  draw_title();
  draw_bottom_rows(file_name);
  if (chosen) load_capture(&view_store, file_name);
  draw_lines(&view_store);
  free_file_list(&file_list);
}

void key_loop() {
  for (;;) {
    if (read_key() != 0) continue;
    switch (read_key()) {
      case SCAN_UP: scroll_back(&view_store, 1); break;
      case SCAN_DOWN: scroll_forward(&view_store, 1); break;
      case SCAN_PGUP: scroll_back(&view_store, TEXT_ROWS); break;
      case SCAN_PGDN: scroll_forward(&view_store, TEXT_ROWS); break;
      case SCAN_HOME:
      case SCAN_CTRL_HOME: jump_to(&view_store, 0); break;
      case SCAN_END:
      case SCAN_CTRL_END: jump_to(&view_store, -1); break;
      case SCAN_ALT_F: choose_another_file(); continue;
      case SCAN_ALT_X: return;
      default: continue;
    }
    draw_lines(&view_store);
  }
}

}  // namespace

void take_name_argument(char* out, const char* argument) {
  size_t length = strnlen(argument, PATH_SIZE + 1);
  bool add_extension = std::strchr(argument, '.') == nullptr;
  if (length > PATH_SIZE) length = PATH_SIZE;
  std::memcpy(out, argument, length);
  out[length] = '\0';
  if (add_extension && length + 4 <= PATH_SIZE) std::memcpy(out + length, ".TXT", 5);
}

int run_viewer(int argc, char** argv) {
  VideoState vs = video_state();
  if (vs.mode > 3 && vs.mode != 7) {
    print_text("must be text mode");
    return 1;
  }
  select_screen_buffer(vs.adapter);
  clear_rows(0, 25);
  make_config_path(argv[0]);
  set_viewer_defaults();
  load_viewer_config(config_path);
  draw_title();
  if (argc == 2) {
    take_name_argument(file_name, argv[1]);
  } else {
    build_file_list(&file_list, capture_pattern);
    choose_file(file_name, sizeof file_name, &file_list);
    free_file_list(&file_list);
    if (file_name[0] == '\0') {
      clear_rows(0, 25);
      return 0;
    }
  }
  draw_bottom_rows(file_name);
  set_store_empty(&view_store);
  load_capture(&view_store, file_name);
  draw_lines(&view_store);
  key_loop();
  save_viewer_config(config_path);
  clear_rows(0, 25);
  free_lines(&view_store);
  return 0;
}

}  // namespace viewer
