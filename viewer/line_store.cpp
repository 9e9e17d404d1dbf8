// The line store: appending cells to the chain of 80-cell lines, expanding
// captured bytes into coloured cells, moving the view and drawing it.
#include "viewer/line_store.h"

#include <cstdlib>
#include <cstring>

#include "common/mnemonics.h"
#include "common/screen.h"
#include "platform/memory.h"
#include "viewer/viewer_config.h"

namespace viewer {

uint64_t line_memory_budget = 0;

struct LineBlock {
  LineBlock* next;
  int64_t capacity;  // lines that follow this header
};

namespace {

constexpr int64_t FIRST_BLOCK_LINES = 16;
constexpr int64_t LARGEST_BLOCK_LINES = 16384;
constexpr int LONGEST_TEXT = 5;  // "[NUL]" and the other three-letter controls

TextLine* block_lines(LineBlock* block) { return reinterpret_cast<TextLine*>(block + 1); }

uint64_t block_bytes(int64_t lines) { return sizeof(LineBlock) + static_cast<uint64_t>(lines) * sizeof(TextLine); }

// Starts a new block, as large as the growth rule and the budget allow.
bool grow_blocks(LineStore* store) {
  if (line_memory_budget == 0) line_memory_budget = memory_for_data();
  int64_t lines = store->blocks ? store->blocks->capacity * 2 : FIRST_BLOCK_LINES;
  if (lines > LARGEST_BLOCK_LINES) lines = LARGEST_BLOCK_LINES;
  uint64_t left = line_memory_budget > store->line_bytes ? line_memory_budget - store->line_bytes : 0;
  if (block_bytes(lines) > left) {
    if (left <= sizeof(LineBlock)) return false;
    lines = static_cast<int64_t>((left - sizeof(LineBlock)) / sizeof(TextLine));
    if (lines < 1) return false;
  }
  auto* block = static_cast<LineBlock*>(std::malloc(block_bytes(lines)));
  if (block == nullptr) return false;
  block->next = store->blocks;
  block->capacity = lines;
  store->blocks = block;
  store->block_spare = static_cast<int32_t>(lines);
  store->line_bytes += block_bytes(lines);
  return true;
}

// What one byte of one port shows as: up to five prepared cells.
struct Expansion {
  uint16_t cells[LONGEST_TEXT + 1];
  uint16_t length;
};

Expansion expansion[4][256];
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
      Expansion& e = expansion[p][b];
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
  std::memcpy(expansion_colours, colours, sizeof colours);
  expansion_ready = true;
}

// The port a tag byte names: '0' to '3', anything else port 0.
int tag_port(uint8_t tag) { return tag >= '0' && tag <= '3' ? tag - '0' : 0; }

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
    std::free(block);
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

// A byte whose text fits in the line is copied as one block of cells; one
// that runs over the end of the line goes cell by cell through add_cell.
int16_t add_bytes(LineStore* store, const uint8_t* tags, const uint8_t* data, int n) {
  prepare_expansion();
  TextLine* line = store->fill_line;
  for (int i = 0; i < n; ++i) {
    const Expansion& e = expansion[tags ? tag_port(tags[i]) : 0][data[i]];
    if (line != nullptr && line->used <= LINE_CELLS - LONGEST_TEXT) {
      std::memcpy(line->cells + line->used, e.cells, LONGEST_TEXT * sizeof(uint16_t));
      line->used = static_cast<int16_t>(line->used + e.length);
      continue;
    }
    for (int k = 0; k < e.length; ++k) {
      if (add_cell(store, e.cells[k]) != 0) {
        put_text(23 * 80, viewer_config.border1, "Error adding character");
        return 1;
      }
    }
    line = store->fill_line;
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
