// The viewer's first line store, kept as the model that the viewer's store is
// compared with: the whole capture expanded at load time into a chain of
// ready-made 80-cell lines.
#pragma once
#include <cstdint>

namespace reference_store {

constexpr int LINE_CELLS = 80;

struct TextLine {
  uint16_t cells[LINE_CELLS];  // character low, attribute high
  TextLine* next;
  TextLine* prev;
  int16_t used;                // cells filled, 0 to 80
};

// Lines are taken from blocks allocated a batch at a time, so a large capture
// costs little more than its cells; each line is still linked to its
// neighbours, and the blocks are what is freed.
struct LineBlock;

struct LineStore {
  TextLine* first_line;   // none while the store is empty
  TextLine* last_line;
  TextLine* fill_line;    // receives the next cell during a load
  TextLine* view_top;     // the line shown on row 1
  int32_t line_count;
  int32_t view_top_no;    // 1-based position of view_top
  LineBlock* blocks;      // newest first
  int32_t block_spare;    // lines of the newest block not yet handed out
  uint64_t line_bytes;    // bytes of blocks taken so far
};

// Bytes the lines of a store may take; 0 until the first load sets it from
// the platform. A load stops with "Error - out of memory for new line" there.
extern uint64_t line_memory_budget;
// The budget that gives room for exactly n lines, by the blocks' growth rule.
uint64_t budget_for_lines(int64_t n);

// The store before its first load: no lines.
void set_store_empty(LineStore* store);
// Gives the empty store its first line, empty and unlinked, on row 1; 1 when
// no line could be had.
int16_t begin_lines(LineStore* store);
// Discards the lines, loads the capture file and its tag file. 1 when the
// first line, the capture file or a read buffer could not be had; 0 otherwise,
// also when the load stopped early for lack of memory.
int16_t load_capture(LineStore* store, const char* name);
void free_lines(LineStore* store);

// Expands one chunk (tags may be null: port 0) and appends it.
int16_t add_bytes(LineStore* store, const uint8_t* tags, const uint8_t* data, int n);
int16_t add_cell(LineStore* store, uint16_t cell);

void scroll_back(LineStore* store, int32_t n);
void scroll_forward(LineStore* store, int32_t n);
// 0: the first line on row 1; -1: the end of the file; anything else: nothing.
void jump_to(LineStore* store, int32_t where);

}  // namespace reference_store
