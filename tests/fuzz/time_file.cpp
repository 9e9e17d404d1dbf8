// Fuzz target: arbitrary bytes as a capture's time file, read into the
// viewer's store, then every byte's time looked up and shown.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pc/machine.h"
#include "common/screen.h"
#include "viewer/capture_times.h"
#include "viewer/line_store.h"
#include "viewer/capture_loader.h"
#include "viewer/time_file.h"
#include "viewer/viewer_config.h"

namespace {

// Keeps one fixed capture on disk for the whole run and replaces only the time file beside it for
// each input, so the times vary and the text does not. The initialiser fills these paths, which
// each run and the exit handler then use; a run also depends on the machine, screen and viewer
// defaults set there once.
std::string work_dir, capture_path, time_path;

// rmdir takes only an empty directory, so both files have to go first.
void remove_work_dir() {
  unlink(capture_path.c_str());
  unlink(time_path.c_str());
  rmdir(work_dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "taprdr-fuzz-time-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  work_dir = pattern;
  capture_path = work_dir + "/T.TXT";
  time_path = work_dir + "/T.TIM";
  std::atexit(remove_work_dir);
  hosted::machine_reset(true);
  select_screen_buffer(0x0008);
  viewer::set_viewer_defaults();
  std::FILE* f = std::fopen(capture_path.c_str(), "wb");
  if (f == nullptr) std::abort();
  // Every offset divisible by 7 is a newline: an empty line, then lines of six letters, and at
  // 2997 to 2999 three letters with no newline after them.
  for (int i = 0; i < 3000; ++i) std::fputc(i % 7 ? 'a' : '\n', f);
  std::fclose(f);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  // One line alone, as the parser sees it.
  uint64_t offset;
  int64_t micros;
  if (viewer::parse_time_line(reinterpret_cast<const char*>(input), size, &offset, &micros) && micros < 0)
    std::abort();
  std::FILE* f = std::fopen(time_path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0) std::fwrite(input, 1, size, f);
  std::fclose(f);
  viewer::LineStore store;
  viewer::set_store_empty(&store);
  viewer::load_capture(&store, capture_path.c_str());
  for (int64_t r = 1; r < store.time_count; ++r)
    if (store.times[r].offset < store.times[r - 1].offset) std::abort();
  char text[viewer::TIME_CELLS + 1], full[24];
  // 97 is 13 lines of seven bytes plus six, so successive probes land on different places within a
  // line.
  for (uint64_t at = 0; at < 3000; at += 97) {
    viewer::format_line_time(&store, at, text);
    if (viewer::time_of_byte(&store, at, &micros)) viewer::format_full_time(micros, full);
  }
  store.time_column = true;
  viewer::set_line_width(&store, viewer::LINE_CELLS - viewer::TIME_CELLS);
  viewer::draw_lines(&store);
  viewer::free_lines(&store);
  return 0;
}
