// The line store: appending cells to the chain of 80-cell lines, expanding
// captured bytes into coloured cells, moving the view and drawing it.
#include "viewer/line_store.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "common/mnemonics.h"
#include "common/screen.h"
#include "platform/memory.h"
#include "viewer/printable_runs.h"
#include "viewer/viewer_config.h"

namespace viewer {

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

void put_cells(int16_t position, const uint16_t* cells, int count) {
  std::memcpy(video_base + position, cells, static_cast<size_t>(count) * sizeof(uint16_t));
}

// An empty store (no first line) shows blank rows and the counters 0 and 0.
void draw_lines(const LineStore* store) {
  const TextLine* line = store->view_top;
  int row = 1;
  for (; line != nullptr && row <= TEXT_ROWS; ++row, line = line->next) {
    put_cells(static_cast<int16_t>(row * 80), line->cells, line->used);
    int rest = LINE_CELLS - line->used;
    if (rest > 0) put_fmt(static_cast<int16_t>(row * 80 + line->used), 0x07, "%*.*s", rest, rest, "");
  }
  for (; row <= TEXT_ROWS; ++row) put_fmt(static_cast<int16_t>(row * 80), 0x07, "%*.*s", LINE_CELLS, LINE_CELLS, "");
  put_fmt(23 * 80 + 1, viewer_config.border1, "%5ld %5ld", static_cast<long>(store->view_top_no),
          static_cast<long>(store->line_count));
}

}  // namespace viewer
