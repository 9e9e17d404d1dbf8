// The loaded capture as screen lines of 80 cells. The store does not hold
// the lines: it keeps the capture and tag files open and an index of where
// every 128th line starts, and rebuilds the lines it shows from the files on
// demand, so its memory grows by 8 bytes for each 128 lines. The index is
// built in steps, so a large capture can be shown while it is indexed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace viewer {

constexpr int LINE_CELLS = 80;
constexpr int TEXT_ROWS = 22;
constexpr int MARK_LINES = 128;   // lines from one index mark to the next
constexpr int HEX_BYTES = 16;     // bytes on a line of the hex view
constexpr int TIME_CELLS = 13;    // "HH:MM:SS.mmm " before a line

// One rebuilt screen line.
struct TextLine {
  uint16_t cells[LINE_CELLS];  // character low, attribute high
  int16_t used;                // cells filled, 0 to 80
  uint64_t first_byte;         // offset of the byte that its first cell shows
};

struct TimeRecord {
  uint64_t offset;   // byte of the capture
  int64_t micros;    // its time: microseconds since 1970-01-01 UTC
};

struct LineStore {
  int32_t line_count;     // lines known so far; 0 while the store is empty
  int32_t view_top_no;    // 1-based number of the line on row 1; 0 while empty
  bool loaded;            // a load has begun: the store has at least one line
  bool complete;          // the index has reached the end of the capture
  bool stopped;           // the index stopped short for lack of memory
  bool merge_error;       // the tag file's length does not pair with the capture's
  bool following;         // bytes appended to the files are taken in
  bool hex_view;          // lines of 16 bytes in hex and as characters
  bool time_column;       // each line starts with the time of its first byte
  std::FILE* data_file;
  std::FILE* tag_file;    // null without tags
  std::FILE* time_file;   // null without times
  uint64_t data_size;     // bytes of the capture to index
  uint64_t tag_size;
  uint64_t tagged_bytes;  // bytes below this take the colours of their tags
  uint64_t indexed_bytes; // bytes the index covers so far
  uint64_t indexed_cells; // their cells
  int line_width;         // cells of a line: 80, less beside the time column
  uint64_t* marks;        // line k * MARK_LINES: offset of the byte holding its
                          // first cell << 3 | cells of that byte before it
  int64_t mark_count;
  int64_t mark_room;
  uint8_t* read_buffer;
  uint64_t match_offset;  // the search match shown highlighted
  uint64_t match_length;  // 0 when none
  TimeRecord* times;      // from the time file beside the capture, rising in offset
  int64_t time_count;
  int64_t time_room;
  uint64_t time_file_bytes;  // bytes of the time file read so far
};

// Bytes the index of a store may take; 0 until the first load sets it from
// the platform. The index stops with "Error - out of memory for new line"
// there.
extern uint64_t line_memory_budget;

// The store before its first load: no lines.
void set_store_empty(LineStore* store);

// Closes the files and frees the index: the store is empty.
void free_lines(LineStore* store);

// Indexes the capture again for lines of the given width (80, or less beside
// the time column), keeping the view on the byte it showed first.
void set_line_width(LineStore* store, int width);
// The hex view on or off, keeping the view on the byte it showed first.
void set_hex_view(LineStore* store, bool on);

// Rebuilds count lines from the 1-based line first on; returns how many
// exist.
int build_lines(const LineStore* store, int32_t first, int count, TextLine* out);

void scroll_back(LineStore* store, int32_t n);
void scroll_forward(LineStore* store, int32_t n);
// 0: the first line on row 1; -1: the end of the file; anything else: nothing.
void jump_to(LineStore* store, int32_t where);
// Rows 1 to 22 from the line on row 1, and the counters on row 23.
void draw_lines(const LineStore* store);
// Copies prepared cells into the screen buffer from a cell position on.
void put_cells(int16_t position, const uint16_t* cells, int count);

// For the store's own files (loader, index, search, times): the read
// buffer's size, and reading the capture and tag files where they stand.
constexpr size_t READ_BUFFER_BYTES = size_t{1} << 18;
// Opens a regular file for read_at (see open_regular_file). The stream is
// unbuffered: every read comes from the file as it is now, which matters
// for a file that the monitor still writes or starts afresh.
std::FILE* open_for_reads(const char* name, char* reason, size_t reason_size);
// Reads up to n bytes from an offset; how many were read.
size_t read_at(std::FILE* file, uint64_t offset, void* buffer, size_t n);

}  // namespace viewer
