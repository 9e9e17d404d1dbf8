// The viewer's start-up, its key loop over the loaded capture, the switch to
// another file and the exit. The capture is indexed while keys keep working:
// the loop indexes a step whenever no key is waiting.
#include "viewer/capture_loader.h"
#include "common/scan_codes.h"
#include "viewer/file_chooser.h"
#include "viewer/line_index.h"
#include "viewer/viewer_main.h"

#include <cstdio>
#include <cstring>

#include "common/config_path.h"
#include "common/screen.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/process.h"
#include "viewer/capture_search.h"
#include "viewer/capture_times.h"
#include "viewer/viewer_config.h"
#include "viewer/viewer_help.h"
#include "viewer/viewer_screen.h"

namespace viewer {

char file_name[PATH_SIZE + 1];
char chosen_name[PATH_SIZE + 1];
LineStore view_store;
FileList file_list;

namespace {

enum : int {
  SCAN_HOME = PC_HOME.plain, SCAN_UP = PC_UP.plain, SCAN_PGUP = PC_PGUP.plain, SCAN_END = PC_END.plain,
  SCAN_DOWN = PC_DOWN.plain, SCAN_PGDN = PC_PGDN.plain, SCAN_CTRL_END = PC_END.ctrl, SCAN_CTRL_HOME = PC_HOME.ctrl,
  SCAN_ALT_F = alt_scan_code('f'), SCAN_ALT_X = alt_scan_code('x'), SCAN_F1 = function_key(1).plain,
  SCAN_F3 = function_key(3).plain, SCAN_SHIFT_F3 = function_key(3).shift, SCAN_ALT_L = alt_scan_code('l'),
  SCAN_ALT_S = alt_scan_code('s'), SCAN_ALT_T = alt_scan_code('t'), SCAN_ALT_G = alt_scan_code('g'),
  SCAN_ALT_V = alt_scan_code('v'),
  KEY_ENTER = 13, KEY_ESC = 27, KEY_BACKSPACE = 8, KEY_DELETE = 0x7F,
};

// Bytes indexed between two looks at the keyboard, about a millisecond's
// work: small steps keep keys and frames prompt while a capture is read.
constexpr uint64_t INDEX_STEP_BYTES = uint64_t{1} << 20;

const char* const capture_pattern = "*.TXT";

char open_problem[64];
bool end_pending;            // End was pressed before the index reached the end
uint8_t search_bytes[LONGEST_PATTERN];
size_t search_length;
char search_text[LONGEST_PATTERN * 3 + 1];
char note[NOTE_WIDTH];       // a one-off note, shown until the next key
bool merge_error_held;       // "Merge File Error" stays over the counters until the next key

// The note at the end of row 23: a one-off note, else the progress of the
// index, else the time of the top line beside the time column.
void draw_notes() {
  char text[NOTE_WIDTH + 1] = "";
  if (note[0] != '\0') {
    std::snprintf(text, sizeof text, "%s", note);
  } else if (!view_store.complete && view_store.data_size > 0) {
    std::snprintf(text, sizeof text, "reading %3d%%",
                  static_cast<int>(view_store.indexed_bytes * 100 / view_store.data_size));
  } else if (view_store.time_column) {
    int64_t micros;
    uint64_t top = byte_of_line(&view_store, view_store.view_top_no);
    if (time_of_byte(&view_store, top, &micros)) format_full_time(micros, text);
  } else if (view_store.following) {
    std::snprintf(text, sizeof text, "following");
  }
  draw_note(text);
}

// The lines and the counters, with the name kept clear of the counters.
void draw_view() {
  draw_lines(&view_store);
  keep_name_clear_of_counters(file_name, open_problem, view_store.view_top_no, view_store.line_count);
  if (merge_error_held) put_fmt(23 * 80, 0x07, "Merge File Error");
}

void redraw() {
  draw_view();
  draw_notes();
}

// The whole screen: title, bottom rows (with the problem of the open), lines,
// notes. "Merge File Error" is shown by the load alone, as before.
void redraw_all() {
  draw_title();
  draw_bottom_rows(file_name, open_problem);
  redraw();
}

// Opens the current file and draws its first lines at once; the rest is
// indexed by the key loop.
void open_current_file() {
  end_pending = false;
  note[0] = '\0';
  view_store.match_length = 0;
  draw_bottom_rows(file_name);
  begin_capture(&view_store, file_name, open_problem, sizeof open_problem);
  if (open_problem[0] != '\0') draw_bottom_rows(file_name, open_problem);
  merge_error_held = view_store.merge_error;
  redraw();
}

// Alt-F: the chooser over the text area; a choice loads the new file from its
// first line, ESC leaves the old one where it was.
void choose_another_file() {
  clear_rows(1, 24);
  build_file_list(&file_list, capture_pattern);
  choose_file(chosen_name, sizeof chosen_name, &file_list);
  bool chosen = chosen_name[0] != '\0';
  free_file_list(&file_list);
  if (chosen) {
    std::memcpy(file_name, chosen_name, sizeof file_name);
    clear_rows(0, 25);
    draw_title();
    open_current_file();
    return;
  }
  redraw_all();
}

// One step of the index between two looks at the keyboard; the clock after
// it. The platform reads the terminal (keys in, a frame out) at a look once
// its clock says that is due, and it reads its clock only at every few
// dozen looks, which here are a step apart: reading it after each step has
// the next look take in keys and send a frame when due, not some dozens of
// milliseconds later.
uint32_t index_step() {
  index_capture(&view_store, INDEX_STEP_BYTES);
  return clock_ms();
}

// While a capture is read its progress is drawn every PROGRESS_MS, not at
// every step: often enough to watch, and seldom enough that the terminal
// does not take row 23 for a row that keeps changing, which it would draw
// only every few dozen milliseconds, the final counters included.
constexpr uint32_t PROGRESS_MS = 20;
uint32_t progress_drawn_ms;

// Reads a line of text on row 23 after a prompt, row 24 naming the keys;
// false after ESC. The index goes on while the form waits.
bool ask_text(const char* prompt, char* text, size_t size) {
  size_t length = std::strlen(text);
  put_row(24 * 80 + 1, viewer_config.list_attr, 78, {{0, "Enter - Accept"}, {68, "ESC - Cancel"}});
  for (;;) {
    size_t prompt_length = std::strlen(prompt);
    size_t shown_from = length > 78 - prompt_length ? length - (78 - prompt_length) : 0;
    put_row(23 * 80, viewer_config.border1, 80, {{0, prompt}, {static_cast<int>(prompt_length), text + shown_from}});
    while (!key_waiting() && !view_store.complete) (void)index_step();
    int key = read_key();
    if (key == 0) {
      read_key();
      continue;
    }
    if (key == KEY_ENTER || key == KEY_ESC) {
      redraw_all();
      return key == KEY_ENTER;
    }
    if ((key == KEY_BACKSPACE || key == KEY_DELETE) && length > 0) text[--length] = '\0';
    if (key >= 0x20 && key < 0x7F && length + 1 < size) {
      text[length++] = static_cast<char>(key);
      text[length] = '\0';
    }
  }
}

// Puts the line of a byte in view: where it is when it already shows, else
// on row 1. The index is taken as far as the byte first.
void show_byte(uint64_t offset) {
  end_pending = false;
  while (!view_store.complete && view_store.indexed_bytes <= offset) index_capture(&view_store, INDEX_STEP_BYTES);
  int32_t line = line_of_byte(&view_store, offset);
  if (line < view_store.view_top_no || line >= view_store.view_top_no + TEXT_ROWS) view_store.view_top_no = line;
}

void search(bool forward, bool from_start) {
  if (search_length == 0) return;
  uint64_t found;
  bool have = view_store.match_length > 0;
  uint64_t from = have ? view_store.match_offset : byte_of_line(&view_store, view_store.view_top_no);
  bool hit = forward ? find_forward(&view_store, search_bytes, search_length, from_start ? (from == 0 ? UINT64_MAX : from - 1) : from, &found)
                     : find_backward(&view_store, search_bytes, search_length, from, &found);
  if (!hit) {
    std::snprintf(note, sizeof note, "not found");
    return;
  }
  view_store.match_offset = found;
  view_store.match_length = search_length;
  show_byte(found);
}

void open_search_form() {
  if (!ask_text("Search (text, or # and hex bytes): ", search_text, sizeof search_text)) return;
  search_length = parse_search_text(search_text, search_bytes);
  view_store.match_length = 0;
  if (search_length == 0) {
    if (search_text[0] != '\0') std::snprintf(note, sizeof note, "cannot read that search");
    return;
  }
  search(true, true);
}

void open_time_form() {
  if (view_store.time_count == 0) {
    std::snprintf(note, sizeof note, view_store.time_file == nullptr ? "no time file" : "no times yet");
    return;
  }
  char text[40] = "";
  if (!ask_text("Go to time (YYYY-MM-DD HH:MM:SS.mmm or HH:MM:SS): ", text, sizeof text)) return;
  int64_t top_time = view_store.times[0].micros, wanted;
  time_of_byte(&view_store, byte_of_line(&view_store, view_store.view_top_no), &top_time);
  uint64_t offset;
  if (!parse_local_time(text, top_time, &wanted)) {
    std::snprintf(note, sizeof note, "cannot read that time");
  } else if (!byte_at_time(&view_store, wanted, &offset)) {
    std::snprintf(note, sizeof note, "no byte that late");
  } else {
    show_byte(offset);
    view_store.view_top_no = line_of_byte(&view_store, offset);
  }
}

void toggle_time_column() {
  if (view_store.time_file == nullptr && !view_store.time_column) {
    std::snprintf(note, sizeof note, "no time file");
    return;
  }
  view_store.time_column = !view_store.time_column;
  set_line_width(&view_store, view_store.time_column ? LINE_CELLS - TIME_CELLS : LINE_CELLS);
}

void toggle_follow() {
  view_store.following = !view_store.following;
  if (!view_store.following) return;
  take_appended(&view_store);
  jump_to(&view_store, -1);
  end_pending = !view_store.complete;
}

// Work between keys: a step of the index, or in follow mode what the
// monitor appended. True when there was work.
bool background_step() {
  if (!view_store.complete) {
    uint32_t now = index_step();
    if (view_store.complete && end_pending) {
      end_pending = false;
      jump_to(&view_store, -1);
    }
    if (view_store.complete || now - progress_drawn_ms >= PROGRESS_MS) {
      redraw();
      progress_drawn_ms = now;
    }
    return true;
  }
  if (view_store.following && take_appended(&view_store)) {
    end_pending = true;
    if (view_store.complete) {
      jump_to(&view_store, -1);
      redraw();
    }
    return true;
  }
  return false;
}

// Keys that move the view or change it; false for a key that is ignored.
bool act_on_key(int scan) {
  bool had_note = note[0] != '\0';
  note[0] = '\0';
  switch (scan) {
    // A move after End, while the index has not reached the end, is where
    // the view is to stay: End is no longer pending.
    case SCAN_UP: end_pending = false; scroll_back(&view_store, 1); break;
    case SCAN_DOWN: end_pending = false; scroll_forward(&view_store, 1); break;
    case SCAN_PGUP: end_pending = false; scroll_back(&view_store, TEXT_ROWS); break;
    case SCAN_PGDN: end_pending = false; scroll_forward(&view_store, TEXT_ROWS); break;
    case SCAN_HOME:
    case SCAN_CTRL_HOME: end_pending = false; jump_to(&view_store, 0); break;
    case SCAN_END:
    case SCAN_CTRL_END:
      jump_to(&view_store, -1);
      end_pending = !view_store.complete;
      break;
    case SCAN_F1: show_help(); redraw_all(); return true;
    case SCAN_ALT_V: set_hex_view(&view_store, !view_store.hex_view); break;
    case SCAN_ALT_L: toggle_follow(); break;
    case SCAN_ALT_S: open_search_form(); break;
    case SCAN_F3: search(true, false); break;
    case SCAN_SHIFT_F3: search(false, false); break;
    case SCAN_ALT_T: toggle_time_column(); break;
    case SCAN_ALT_G: open_time_form(); break;
    default: return false;
  }
  if (scan == SCAN_ALT_V || scan == SCAN_ALT_L || scan == SCAN_ALT_T || note[0] != '\0' || had_note) {
    redraw();
  } else {
    draw_view();
    if (!view_store.complete || view_store.time_column) draw_notes();
  }
  return true;
}

// How often follow mode looks for what the monitor appended: nothing tells
// the viewer when a file grows.
constexpr uint32_t FOLLOW_LOOK_MS = 100;

void key_loop() {
  for (;;) {
    if (!key_waiting()) {
      if (background_step()) continue;
      if (view_store.following) {
        wake_at_ms(clock_ms() + FOLLOW_LOOK_MS);
        cpu_idle();
        continue;
      }
    }
    int ch = read_key();
    if (merge_error_held) {  // read: the row as it was
      merge_error_held = false;
      draw_bottom_rows(file_name, open_problem);
      redraw();
    }
    if (ch != 0) continue;
    int scan = read_key();
    if (scan == SCAN_ALT_X) return;
    if (scan == SCAN_ALT_F) {
      choose_another_file();
      continue;
    }
    act_on_key(scan);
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
    print_text("must be text mode (no terminal to show it on)\n");
    return 1;
  }
  select_screen_buffer(vs.adapter);
  clear_rows(0, 25);
  make_config_path(argv[0], config_path, sizeof config_path);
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
  set_store_empty(&view_store);
  open_current_file();
  key_loop();
  save_viewer_config(config_path);
  clear_rows(0, 25);
  free_lines(&view_store);
  return 0;
}

}  // namespace viewer
