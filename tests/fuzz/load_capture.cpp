// Fuzz target: arbitrary capture and tag file bytes through the viewer's
// store, then drawing and moving through it in each of its views.
// Input: a control byte (bit 0: no tag file; bit 1: a small memory budget;
// bits 2-7: where the tag bytes start, in 1/64 of the rest), then the bytes
// of both files.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/screen.h"
#include "pc/machine.h"
#include "viewer/line_store.h"
#include "viewer/capture_loader.h"
#include "viewer/viewer_config.h"

namespace {

std::string work_dir, capture_path, tag_path;

void remove_work_dir() {
  unlink(capture_path.c_str());
  unlink(tag_path.c_str());
  rmdir(work_dir.c_str());
}

void write_bytes(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "taprdr-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  work_dir = pattern;
  capture_path = work_dir + "/F.TXT";
  tag_path = work_dir + "/F.MRG";
  std::atexit(remove_work_dir);
  hosted::machine_reset(true);
  select_screen_buffer(0x0008);
  viewer::set_viewer_defaults();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size == 0) return 0;
  uint8_t control = input[0];
  const uint8_t* rest = input + 1;
  size_t length = size - 1;
  size_t split = length * (control >> 2) / 64;
  write_bytes(capture_path, rest, split);
  if (control & 1) {
    unlink(tag_path.c_str());
  } else {
    write_bytes(tag_path, rest + split, length - split);
  }
  viewer::line_memory_budget = (control & 2) ? 2 * sizeof(uint64_t) : 0;
  viewer::LineStore store;
  viewer::set_store_empty(&store);
  viewer::load_capture(&store, capture_path.c_str());
  viewer::draw_lines(&store);
  viewer::jump_to(&store, -1);
  viewer::draw_lines(&store);
  viewer::scroll_back(&store, 22);
  viewer::scroll_forward(&store, 1);
  viewer::draw_lines(&store);
  // Every line but the last is full; the lines hold every cell indexed.
  uint64_t cells = 0;
  viewer::TextLine lines[64];
  for (int32_t first = 1; first <= store.line_count; first += 64) {
    int n = viewer::build_lines(&store, first, 64, lines);
    for (int k = 0; k < n; ++k) {
      if (lines[k].used < 0 || lines[k].used > 80) std::abort();
      if (first + k < store.line_count && lines[k].used != 80) std::abort();
      cells += static_cast<uint64_t>(lines[k].used);
    }
  }
  if (store.loaded && cells != store.indexed_cells) std::abort();
  viewer::set_hex_view(&store, true);
  viewer::draw_lines(&store);
  viewer::set_hex_view(&store, false);
  viewer::set_line_width(&store, 67);
  viewer::draw_lines(&store);
  viewer::free_lines(&store);
  return 0;
}
