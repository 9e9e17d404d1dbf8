// Loading a capture file and its tag file into the line store. The two files
// are paired in chunks of 125 bytes: the tag file colours each byte by the
// port that received it until a chunk of it differs in length from the
// capture's chunk. The files are read many chunks at a time, and the pairing
// is checked chunk by chunk within each read, with the same outcome as
// reading one chunk of each at a time.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/screen.h"
#include "platform/dir_search.h"
#include "platform/files.h"
#include "platform/process.h"
#include "viewer/line_store.h"
#include "viewer/tag_name.h"
#include "viewer/viewer_config.h"

namespace viewer {

namespace {

constexpr size_t CHUNK_BYTES = 125;
constexpr size_t CHUNKS_PER_READ = 512;
constexpr size_t READ_BYTES = CHUNK_BYTES * CHUNKS_PER_READ;

// Reads the paired chunks until the capture ends or the store is full. In a
// read that gave n capture bytes and t tag bytes, with n and t different, the
// first chunk whose lengths differ is the one holding the end of the shorter
// run: the chunks before it keep their tags, it and all after are port 0.
void read_chunks(LineStore* store, std::FILE* data_file, std::FILE*& tag_file, uint8_t* data,
                 uint8_t*& tags) {
  for (;;) {
    size_t n = std::fread(data, 1, READ_BYTES, data_file);
    size_t tagged = 0;
    if (tag_file != nullptr) {
      size_t t = std::fread(tags, 1, READ_BYTES, tag_file);
      tagged = t == n ? n : (n < t ? n : t) / CHUNK_BYTES * CHUNK_BYTES;
      if (add_bytes(store, tags, data, static_cast<int>(tagged)) != 0) return;
      if (t != n) {
        put_fmt(23 * 80, 0x07, "Merge File Error");
        std::fclose(tag_file);
        tag_file = nullptr;
        std::free(tags);
        tags = nullptr;
      }
    }
    if (add_bytes(store, nullptr, data + tagged, static_cast<int>(n - tagged)) != 0) return;
    if (n < READ_BYTES) return;
  }
}

}  // namespace

int16_t load_capture(LineStore* store, const char* name) {
  if (store->first_line != nullptr) free_lines(store);
  if (begin_lines(store) != 0) {
    print_text("Could not allocate text head\r\n");
    return 1;
  }
  char tag_file_name[PATH_SIZE + 4];
  // A name longer than any the file system opens is a file that cannot be opened.
  if (make_tag_name(name, tag_file_name, sizeof tag_file_name) != 0) return 1;
  std::FILE* data_file = open_file(name, "rb");
  if (data_file == nullptr) return 1;
  std::FILE* tag_file = open_file(tag_file_name, "rb");
  auto* data = static_cast<uint8_t*>(std::malloc(READ_BYTES));
  uint8_t* tags = nullptr;
  if (data != nullptr && tag_file != nullptr) tags = static_cast<uint8_t*>(std::malloc(READ_BYTES));
  if (data == nullptr || (tag_file != nullptr && tags == nullptr)) {
    print_text("Could not allocate read buffer -- Out of memory\r\n");
    std::free(data);
    std::fclose(data_file);
    if (tag_file != nullptr) std::fclose(tag_file);
    return 1;
  }
  read_chunks(store, data_file, tag_file, data, tags);
  std::free(data);
  std::free(tags);
  std::fclose(data_file);
  if (tag_file != nullptr) std::fclose(tag_file);
  return 0;
}

}  // namespace viewer
