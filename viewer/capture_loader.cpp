// Opening a capture with its tag file and time file for the line store. The
// two files are paired in chunks of 125 bytes from their start: the tag file
// colours each byte by the port that received it up to the first chunk whose
// length differs from the capture's chunk, which "Merge File Error" reports.
// Both lengths are known when the files are opened, so that chunk is found
// from them at once.
#include <cstdio>
#include <cstring>

#include "common/screen.h"
#include "platform/dir_search.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "viewer/capture_times.h"
#include "viewer/line_store.h"
#include "viewer/line_index.h"
#include "viewer/capture_loader.h"
#include "viewer/tag_name.h"

namespace viewer {

namespace {

constexpr uint64_t CHUNK_BYTES = 125;
// What the first step of a load indexes: far more than the first screen.
constexpr uint64_t FIRST_STEP_BYTES = READ_BUFFER_BYTES;

uint64_t size_now(std::FILE* file) {
  if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return 0;
  long size = std::ftell(file);
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

void say(char* reason, int reason_size, const char* text) {
  if (reason == nullptr || reason_size <= 0) return;
  std::snprintf(reason, static_cast<size_t>(reason_size), "%s", text);
}

// The tag file by the name the monitor writes, else by the viewer's rule.
// Anything that is not a regular file (a directory, a FIFO) counts as no tag
// file.
std::FILE* open_tag_file(const char* name) {
  char tag_name[PATH_SIZE + 4];
  char ignored[64];
  for (int choice = 0; choice < COMPANION_CHOICES; ++choice) {
    if (!companion_choice(name, choice, "MRG", tag_name, sizeof tag_name)) continue;
    if (std::FILE* f = open_for_reads(tag_name, ignored, sizeof ignored)) return f;
  }
  return nullptr;
}

// How many leading bytes keep their tags, as chunk-by-chunk reads of both
// files would decide: all when the lengths agree, else those of the chunks
// before the one in which the shorter file ends.
uint64_t paired_bytes(uint64_t data, uint64_t tags) {
  if (data == tags) return data;
  uint64_t shorter = data < tags ? data : tags;
  return shorter / CHUNK_BYTES * CHUNK_BYTES;
}

}  // namespace

int16_t begin_capture(LineStore* store, const char* name, char* reason, int reason_size) {
  say(reason, reason_size, "");
  free_lines(store);
  if (!grow_marks(store)) {
    print_text("Could not allocate text head\r\n");
    set_store_empty(store);
    return 1;
  }
  store->loaded = true;
  store->complete = true;
  update_line_count(store);
  char tag_probe[PATH_SIZE + 4];
  if (!viewer_companion_name(name, "MRG", tag_probe, sizeof tag_probe)) {
    say(reason, reason_size, "name too long");
    return 1;
  }
  char why[64];
  store->data_file = open_for_reads(name, why, sizeof why);
  if (store->data_file == nullptr) {
    say(reason, reason_size, why);
    return 1;
  }
  store->tag_file = open_tag_file(name);
  store->read_buffer = static_cast<uint8_t*>(allocate_data(READ_BUFFER_BYTES));
  if (store->read_buffer == nullptr) {
    print_text("Could not allocate read buffer -- Out of memory\r\n");
    std::fclose(store->data_file);
    store->data_file = nullptr;
    if (store->tag_file != nullptr) std::fclose(store->tag_file);
    store->tag_file = nullptr;
    return 1;
  }
  store->data_size = size_now(store->data_file);
  if (store->tag_file != nullptr) {
    store->tag_size = size_now(store->tag_file);
    store->tagged_bytes = paired_bytes(store->data_size, store->tag_size);
    store->merge_error = store->tag_size != store->data_size;
    if (store->merge_error) put_fmt(23 * 80, 0x07, "Merge File Error");
  }
  load_times(store, name);
  restart_index(store);
  index_capture(store, FIRST_STEP_BYTES);
  return 0;
}

int16_t load_capture(LineStore* store, const char* name) {
  int16_t result = begin_capture(store, name, nullptr, 0);
  while (!index_capture(store, UINT64_MAX)) {
  }
  return result;
}

// While following, the tag file colours every byte it covers: the monitor
// writes both files through buffers of their own, so either may be ahead
// for a moment. A capture that shrank was started afresh and is indexed
// again from its start.
bool take_appended(LineStore* store) {
  if (!store->loaded || store->data_file == nullptr || store->stopped) return false;
  bool changed = take_new_times(store);
  uint64_t data = size_now(store->data_file);
  if (data < store->indexed_bytes) {
    store->data_size = data;
    restart_index(store);
    changed = true;
  } else if (data != store->data_size) {
    store->data_size = data;
    store->complete = false;
    changed = true;
  }
  if (store->tag_file != nullptr) {
    uint64_t tags = size_now(store->tag_file);
    uint64_t covered = tags < data ? tags : data;
    if (covered != store->tagged_bytes || tags != store->tag_size) changed = true;
    store->tag_size = tags;
    store->tagged_bytes = covered;
    store->merge_error = false;
  }
  return changed;
}

}  // namespace viewer
