// The model line store: appending cells to the chain of 80-cell lines,
// expanding captured bytes into coloured cells, moving the view.
#include "tests/support/reference_store.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/mnemonics.h"
#include "common/screen.h"
#include "platform/dir_search.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "tests/support/reference_printable_runs.h"
#include "viewer/tag_name.h"
#include "viewer/viewer_config.h"

namespace reference_store {

using namespace viewer;

uint64_t line_memory_budget = 0;

struct LineBlock {
  LineBlock* next;
  uint64_t bytes;     // the size of the block, this header included
  int64_t capacity;   // lines that follow this header
};

namespace {

// Blocks grow from one page to 4 MB (two large pages), so a small capture
// takes little memory and a large one few blocks.
constexpr uint64_t FIRST_BLOCK_BYTES = 4096;
constexpr uint64_t LARGEST_BLOCK_BYTES = uint64_t{4} << 20;
constexpr int LONGEST_TEXT = 5;  // "[NUL]" and the other three-letter controls

TextLine* block_lines(LineBlock* block) { return reinterpret_cast<TextLine*>(block + 1); }

// Starts a new block, as large as the growth rule and the budget allow.
bool grow_blocks(LineStore* store) {
  if (line_memory_budget == 0) line_memory_budget = memory_for_data();
  uint64_t bytes = store->blocks ? store->blocks->bytes * 2 : FIRST_BLOCK_BYTES;
  if (bytes > LARGEST_BLOCK_BYTES) bytes = LARGEST_BLOCK_BYTES;
  uint64_t left = line_memory_budget > store->line_bytes ? line_memory_budget - store->line_bytes : 0;
  if (bytes > left) bytes = left;
  if (bytes < sizeof(LineBlock) + sizeof(TextLine)) return false;
  auto* block = static_cast<LineBlock*>(allocate_data(bytes));
  if (block == nullptr) return false;
  block->next = store->blocks;
  block->bytes = bytes;
  block->capacity = static_cast<int64_t>((bytes - sizeof(LineBlock)) / sizeof(TextLine));
  store->blocks = block;
  store->block_spare = static_cast<int32_t>(block->capacity);
  store->line_bytes += bytes;
  return true;
}

// What one byte of one port shows as: up to five prepared cells.
struct alignas(16) Expansion {
  uint16_t cells[LONGEST_TEXT + 1];
  uint16_t length;
};

// Indexed by port * 256 + byte.
Expansion expansion[4 * 256];
// The first index of the port that each tag byte names: '0' to '3' name ports
// 0 to 3, anything else port 0.
uint16_t tag_base[256];
uint16_t expansion_colours[8];
bool expansion_ready = false;

void prepare_expansion() {
  uint16_t colours[8];
  for (int p = 0; p < 4; ++p) {
    colours[p] = viewer_config.color1[p];
    colours[4 + p] = viewer_config.color2[p];
  }
  if (expansion_ready && std::memcmp(colours, expansion_colours, sizeof colours) == 0) return;
  for (int p = 0; p < 4; ++p) {
    for (int b = 0; b < 256; ++b) {
      Expansion& e = expansion[p * 256 + b];
      std::memset(&e, 0, sizeof e);
      const char* text = byte_mnemonic(static_cast<unsigned char>(b));
      if (text == nullptr) {
        e.cells[0] = static_cast<uint16_t>((colours[p] & 0xFF) << 8 | b);
        e.length = 1;
        continue;
      }
      uint16_t high = static_cast<uint16_t>((colours[4 + p] & 0xFF) << 8);
      for (; text[e.length]; ++e.length)
        e.cells[e.length] = static_cast<uint16_t>(high | static_cast<unsigned char>(text[e.length]));
    }
  }
  set_printable_colours(colours);
  for (int t = 0; t < 256; ++t) tag_base[t] = static_cast<uint16_t>(t >= '0' && t <= '3' ? (t - '0') * 256 : 0);
  std::memcpy(expansion_colours, colours, sizeof colours);
  expansion_ready = true;
}

// Hands out the next line of the newest block, starting a block when needed.
TextLine* take_line(LineStore* store) {
  if (store->block_spare == 0 && !grow_blocks(store)) return nullptr;
  LineBlock* block = store->blocks;
  TextLine* line = block_lines(block) + (block->capacity - store->block_spare);
  --store->block_spare;
  line->next = nullptr;
  line->prev = nullptr;
  line->used = 0;
  return line;
}

}  // namespace

uint64_t budget_for_lines(int64_t n) {
  uint64_t taken = 0, bytes = FIRST_BLOCK_BYTES;
  for (;;) {
    auto capacity = static_cast<int64_t>((bytes - sizeof(LineBlock)) / sizeof(TextLine));
    if (capacity >= n) return taken + sizeof(LineBlock) + static_cast<uint64_t>(n) * sizeof(TextLine);
    taken += bytes;
    n -= capacity;
    bytes = bytes * 2 > LARGEST_BLOCK_BYTES ? LARGEST_BLOCK_BYTES : bytes * 2;
  }
}

void set_store_empty(LineStore* store) { std::memset(store, 0, sizeof *store); }

int16_t begin_lines(LineStore* store) {
  TextLine* line = take_line(store);
  if (line == nullptr) return 1;
  store->first_line = store->last_line = store->fill_line = store->view_top = line;
  store->line_count = 1;
  store->view_top_no = 1;
  return 0;
}

void free_lines(LineStore* store) {
  LineBlock* block = store->blocks;
  while (block != nullptr) {
    LineBlock* next = block->next;
    release_data(block, block->bytes);
    block = next;
  }
  set_store_empty(store);
}

int16_t add_cell(LineStore* store, uint16_t cell) {
  TextLine* line = store->fill_line;
  if (line == nullptr) return 1;
  if (line->used > LINE_CELLS - 1) {
    TextLine* fresh = take_line(store);
    if (fresh == nullptr) {
      put_text(23 * 80, viewer_config.border1, "Error - out of memory for new line");
      return 1;
    }
    line->next = fresh;
    fresh->prev = line;
    store->fill_line = store->last_line = fresh;
    ++store->line_count;
    line = fresh;
  }
  line->cells[line->used++] = cell;
  return 0;
}

namespace {

// The end of a line: the printable run data[i..i+run) goes in as far as the
// room left allows; returns how many went in.
int put_printable_at_end(uint16_t* cells, int used, const uint8_t* tags, const uint8_t* data, int i, int run) {
  int room = LINE_CELLS - used;
  if (run > room) run = room;
  uint16_t converted[RUN_WIDTH];
  convert_sixteen(converted, data + i, tags ? tags + i : nullptr);
  for (int k = 0; k < run; ++k) cells[used + k] = converted[k];
  return run;
}

// Converts the printable bytes data[i..i+run) (run at most sixteen, all of
// them printable, sixteen bytes readable from i) into the line, as far as it
// has room; returns how many went in.
inline int put_printable(uint16_t* cells, int used, const uint8_t* tags, const uint8_t* data, int i, int run) {
  if (used > LINE_CELLS - RUN_WIDTH) return put_printable_at_end(cells, used, tags, data, i, run);
  convert_sixteen(cells + used, data + i, tags ? tags + i : nullptr);
  return run;
}

// Copies the texts of bytes from i on into the line while they fit; returns
// the index of the first byte left. Bytes are taken sixteen at a time.
// Sixteen printable bytes, the bulk of a text capture, are converted
// together; a stretch with a few other bytes (the line ends of a text) is
// taken run by run; a stretch with many (binary data) goes byte by byte as
// prepared cells. A byte with a mnemonic is copied while the line surely has
// room for its text (at most five cells).
int fill_line_fast(TextLine* line, const uint8_t* tags, const uint8_t* data, int i, int n) {
  uint16_t* cells = line->cells;
  int used = line->used;
  while (i < n && used < LINE_CELLS) {
    unsigned mask = n - i >= RUN_WIDTH ? unprintable_mask(data + i) : 0xFFFFu;
    int end = n - i > RUN_WIDTH ? i + RUN_WIDTH : n;
    if (mask == 0) {
      int done = put_printable(cells, used, tags, data, i, RUN_WIDTH);
      used += done;
      i += done;
      continue;
    }
    // At most three bits set: clear the lowest three and see nothing left.
    unsigned fewer = mask & (mask - 1);
    fewer &= fewer - 1;
    bool by_runs = (fewer & (fewer - 1)) == 0;
    for (int start = i; i < end;) {
      unsigned rest = mask >> (i - start);
      if (by_runs && (rest & 1) == 0 && n - i >= RUN_WIDTH) {
        int run = rest ? std::countr_zero(rest) : end - i;
        int done = put_printable(cells, used, tags, data, i, run);
        used += done;
        i += done;
        if (done < run) break;
        continue;
      }
      if (used > LINE_CELLS - LONGEST_TEXT) {
        line->used = static_cast<int16_t>(used);
        return i;
      }
      const Expansion& e = expansion[(tags ? tag_base[tags[i]] : 0) + data[i]];
      std::memcpy(cells + used, e.cells, LONGEST_TEXT * sizeof(uint16_t));
      used += e.length;
      ++i;
    }
  }
  line->used = static_cast<int16_t>(used);
  return i;
}

}  // namespace

// Bytes whose texts fit in the line are copied as blocks of prepared cells;
// one that runs over the end of the line goes cell by cell through add_cell.
int16_t add_bytes(LineStore* store, const uint8_t* tags, const uint8_t* data, int n) {
  prepare_expansion();
  int i = 0;
  while (i < n) {
    if (store->fill_line != nullptr) i = fill_line_fast(store->fill_line, tags, data, i, n);
    if (i == n) break;
    const Expansion& e = expansion[(tags ? tag_base[tags[i]] : 0) + data[i]];
    for (int k = 0; k < e.length; ++k) {
      if (add_cell(store, e.cells[k]) != 0) {
        put_text(23 * 80, viewer_config.border1, "Error adding character");
        return 1;
      }
    }
    ++i;
  }
  return 0;
}

void scroll_back(LineStore* store, int32_t n) {
  for (; n > 0 && store->view_top != nullptr && store->view_top->prev != nullptr; --n) {
    store->view_top = store->view_top->prev;
    --store->view_top_no;
  }
}

void scroll_forward(LineStore* store, int32_t n) {
  for (; n > 0 && store->view_top != nullptr && store->view_top->next != nullptr; --n) {
    store->view_top = store->view_top->next;
    ++store->view_top_no;
  }
}

void jump_to(LineStore* store, int32_t where) {
  if (store->first_line == nullptr) return;
  if (where == 0) {
    store->view_top = store->first_line;
    store->view_top_no = 1;
  } else if (where == -1) {
    store->view_top = store->last_line;
    store->view_top_no = store->line_count;
    scroll_back(store, 20);
  }
}

// Loading: the two files are paired in chunks of 125 bytes: the tag file
// colours each byte by the port that received it until a chunk of it differs
// in length from the capture's chunk. The files are read many chunks at a
// time, and the pairing is checked chunk by chunk within each read, with the
// same outcome as reading one chunk of each at a time.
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
  if (!viewer_companion_name(name, "MRG", tag_file_name, sizeof tag_file_name)) return 1;
  std::FILE* data_file = std::fopen(name, "rb");
  if (data_file == nullptr) return 1;
  std::FILE* tag_file = std::fopen(tag_file_name, "rb");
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

}  // namespace reference_store
