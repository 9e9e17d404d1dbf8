// The line store's lines: rebuilding the lines in view from the capture and
// its tag file, moving the view, drawing it, and the views of the same bytes
// (text lines, lines beside the time column, the hex view).
#include "viewer/line_store.h"
#include "viewer/line_index.h"

#include <cstring>

#include "common/screen.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "viewer/byte_cells.h"
#include "viewer/capture_times.h"
#include "viewer/viewer_config.h"

namespace viewer {

// Rebuilds screen lines from the capture whenever they are needed, instead of keeping them.
// draw_lines has build_lines walk from the nearest index mark to the lines in view, swaps the
// colours of a match and copies the cells to the screen. Scrolling only changes view_top_no, so
// the caller has to draw afterwards. A change of width restarts the index, a change to or from hex
// only recounts the lines, and both keep the top byte in view. Files are opened unbuffered, so
// that each read_at sees bytes appended meanwhile.
std::FILE* open_for_reads(const char* name, char* reason, size_t reason_size) {
  std::FILE* file = open_regular_file(name, reason, reason_size);
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

// A short count is normal at the end of the file; 0 also stands for no file or a failed seek, and
// callers stop on it. The stream's end and error marks are cleared so that none carries over to
// the next read.
size_t read_at(std::FILE* file, uint64_t offset, void* buffer, size_t n) {
  if (file == nullptr || n == 0) return 0;
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return 0;
  size_t got = std::fread(buffer, 1, n, file);
  std::clearerr(file);
  return got;
}

// Releases nothing, so a store in use has to go through free_lines. The width is set because the
// line arithmetic divides by it.
void set_store_empty(LineStore* store) {
  std::memset(store, 0, sizeof *store);
  store->line_width = LINE_CELLS;
}

void free_lines(LineStore* store) {
  if (store->data_file != nullptr) std::fclose(store->data_file);
  if (store->tag_file != nullptr) std::fclose(store->tag_file);
  if (store->marks != nullptr) release_data(store->marks, static_cast<uint64_t>(store->mark_room) * sizeof(uint64_t));
  release_data(store->read_buffer, READ_BUFFER_BYTES);
  // Has to come before the store is cleared, which would lose the pointers to the time table and
  // its file.
  free_times(store);
  set_store_empty(store);
}

namespace {

constexpr size_t BUILD_READ = 4096;

// The port of each of n bytes from an offset on: from the tag file below
// tagged_bytes, port 0 above.
void read_ports(const LineStore* store, uint64_t at, size_t n, uint8_t* ports) {
  size_t tagged = 0;
  if (store->tag_file != nullptr && at < store->tagged_bytes) {
    // With 100 tagged bytes, 16 bytes from offset 96 take 4 ports from the tag file, and the other
    // 12 become port 0. A tag file that ends early is filled up the same way.
    uint64_t room = store->tagged_bytes - at;
    tagged = read_at(store->tag_file, at, ports, room < n ? static_cast<size_t>(room) : n);
  }
  for (size_t i = 0; i < tagged; ++i) ports[i] = static_cast<uint8_t>(tag_port(ports[i]));
  std::memset(ports + tagged, 0, n - tagged);
}

// The columns of a line of the hex view: the offset of its first byte in 8
// hexadecimal digits (10 once the capture is larger than 4 GiB, so that
// offsets never wrap), two blanks, the 16 pairs with a blank between them
// and one more after the eighth, a blank, the 16 characters.
struct HexColumns {
  int offset_digits;
  int first_pair;
  int first_char;
};

HexColumns hex_columns(const LineStore* store) {
  int digits = store->data_size > 0x100000000u ? 10 : 8;  // the last offset needs more than 8
  // With 8 digits the pairs start at column 10 and the characters at 60, ending before 76; with 10
  // digits everything moves right by two.
  return {digits, digits + 2, digits + 2 + 3 * HEX_BYTES + 2};
}

// The extra blank comes after the eighth pair: with 8 digits, pair 7 is at column 31 and pair 8 at
// 35.
int pair_column(const HexColumns& h, int k) { return h.first_pair + k * 3 + (k >= HEX_BYTES / 2 ? 1 : 0); }

int build_hex_lines(const LineStore* store, int32_t first, int n, TextLine* out) {
  static const char digits[] = "0123456789ABCDEF";
  const HexColumns h = hex_columns(store);
  uint8_t data[HEX_BYTES], ports[HEX_BYTES];
  for (int j = 0; j < n; ++j) {
    TextLine& line = out[j];
    // A hex line's offset follows from its number alone, so this view needs no index marks.
    uint64_t at = static_cast<uint64_t>(first - 1 + j) * HEX_BYTES;
    uint64_t room = store->data_size > at ? store->data_size - at : 0;
    size_t got = read_at(store->data_file, at, data, room < HEX_BYTES ? static_cast<size_t>(room) : HEX_BYTES);
    read_ports(store, at, got, ports);
    line.first_byte = at;
    for (int c = 0; c < LINE_CELLS; ++c) line.cells[c] = 0x0720;
    for (int d = 0; d < h.offset_digits; ++d)
      line.cells[d] = static_cast<uint16_t>(0x0700 | static_cast<uint8_t>(digits[(at >> (4 * (h.offset_digits - 1 - d))) & 0xF]));
    for (size_t k = 0; k < got; ++k) {
      const ByteCells& e = byte_cells(ports[k], data[k]);
      uint16_t high = e.cells[0] & 0xFF00;
      int col = pair_column(h, static_cast<int>(k));
      line.cells[col] = static_cast<uint16_t>(high | static_cast<uint8_t>(digits[data[k] >> 4]));
      line.cells[col + 1] = static_cast<uint16_t>(high | static_cast<uint8_t>(digits[data[k] & 0xF]));
      // A byte whose text takes several cells has room for one here and shows as a dot, in the
      // colour of its text.
      line.cells[h.first_char + static_cast<int>(k)] = e.length == 1 ? e.cells[0] : static_cast<uint16_t>(high | '.');
    }
    line.used = LINE_CELLS;
  }
  return n;
}

}  // namespace

int build_lines(const LineStore* store, int32_t first, int count, TextLine* out) {
  if (!store->loaded || first < 1 || first > store->line_count || count <= 0) return 0;
  int n = count < store->line_count - first + 1 ? count : store->line_count - first + 1;
  prepare_byte_cells();
  if (store->hex_view) return build_hex_lines(store, first, n, out);
  for (int j = 0; j < n; ++j) {
    // Lines that no indexed cell reaches keep these values: nothing used, and the end of the index
    // as their first byte.
    out[j].used = 0;
    out[j].first_byte = store->indexed_bytes;
  }
  if (store->mark_count == 0) return n;
  const uint64_t width = static_cast<uint64_t>(store->line_width);
  uint64_t k0 = static_cast<uint64_t>(first - 1);
  int64_t m = static_cast<int64_t>(k0 / MARK_LINES);
  if (m >= store->mark_count) m = store->mark_count - 1;
  uint64_t at = store->marks[m] >> 3;
  // The marked byte may begin on the line before, so counting starts at its own first cell.
  uint64_t cell = static_cast<uint64_t>(m) * MARK_LINES * width - (store->marks[m] & 7);
  const uint64_t start = k0 * width;
  uint64_t end = (k0 + static_cast<uint64_t>(n)) * width;
  if (end > store->indexed_cells) end = store->indexed_cells;
  uint8_t data[BUILD_READ], ports[BUILD_READ];
  while (cell < end && at < store->indexed_bytes) {
    uint64_t room = store->indexed_bytes - at;
    size_t got = read_at(store->data_file, at, data, room < BUILD_READ ? static_cast<size_t>(room) : BUILD_READ);
    if (got == 0) break;
    bool coloured = false;
    for (size_t i = 0; i < got && cell < end; ++i) {
      uint8_t w = byte_width[data[i]];
      if (cell + w > start) {
        // Ports matter only for bytes that are shown, so the tag file is read once per block, at
        // its first visible byte, and not at all for blocks that are passed over.
        if (!coloured) {
          read_ports(store, at, got, ports);
          coloured = true;
        }
        const ByteCells& e = byte_cells(ports[i], data[i]);
        for (int t = 0; t < w; ++t) {
          // A byte's text can run across a line end. Cells before the first wanted line or after
          // the last are dropped, and the others are placed one by one.
          uint64_t c = cell + static_cast<uint64_t>(t);
          if (c < start) continue;
          if (c >= end) break;
          TextLine& line = out[(c - start) / width];
          int col = static_cast<int>((c - start) % width);
          // The byte shown in column 0 counts as the line's first, even if its text began on the
          // line before.
          if (col == 0) line.first_byte = at + i;
          line.cells[col] = e.cells[t];
          line.used = static_cast<int16_t>(col + 1);
        }
      }
      cell += w;
    }
    at += got;
  }
  return n;
}

void scroll_back(LineStore* store, int32_t n) {
  if (!store->loaded || n <= 0) return;
  store->view_top_no = store->view_top_no - 1 < n ? 1 : store->view_top_no - n;
}

void scroll_forward(LineStore* store, int32_t n) {
  if (!store->loaded || n <= 0) return;
  int32_t room = store->line_count - store->view_top_no;
  // The last line can come up to the top row but no further.
  store->view_top_no += n < room ? n : room;
}

void jump_to(LineStore* store, int32_t where) {
  if (!store->loaded) return;
  if (where == 0) {
    store->view_top_no = 1;
  } else if (where == -1) {
    store->view_top_no = store->line_count;
    scroll_back(store, 20);
  }
}

// Copies straight into screen memory without clipping; the caller keeps position and count within
// the screen.
void put_cells(int16_t position, const uint16_t* cells, int count) {
  std::memcpy(video_base + position, cells, static_cast<size_t>(count) * sizeof(uint16_t));
}

namespace {

// The highlight of a search match: the colours swapped.
uint16_t highlighted(uint16_t cell) {
  uint16_t attr = static_cast<uint16_t>(cell >> 8);
  // Swaps the two sets of three colour bits, keeps the brightness bit of the text and drops the
  // top bit: 0x07 becomes 0x70, and 0x1E becomes 0x69.
  attr = static_cast<uint16_t>(((attr & 0x07) << 4) | ((attr >> 4) & 0x07) | (attr & 0x08));
  return static_cast<uint16_t>(attr << 8 | (cell & 0xFF));
}

void highlight_match(const LineStore* store, TextLine* lines, int n) {
  if (store->match_length == 0) return;
  if (store->hex_view) {
    const HexColumns h = hex_columns(store);
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < HEX_BYTES; ++k) {
        uint64_t b = lines[j].first_byte + static_cast<uint64_t>(k);
        if (b < store->match_offset || b >= store->match_offset + store->match_length) continue;
        int col = pair_column(h, k);
        uint16_t* cells = lines[j].cells;
        cells[col] = highlighted(cells[col]);
        cells[col + 1] = highlighted(cells[col + 1]);
        cells[h.first_char + k] = highlighted(cells[h.first_char + k]);
      }
    return;
  }
  const uint64_t width = static_cast<uint64_t>(store->line_width);
  // The match becomes a range of cells, so a byte shown as several characters is highlighted
  // whole, even across a line end. The lines must be the ones built from view_top_no, as their
  // cell numbers are counted from it.
  uint64_t from = cell_of_byte(store, store->match_offset);
  uint64_t to = cell_of_byte(store, store->match_offset + store->match_length);
  uint64_t first = static_cast<uint64_t>(store->view_top_no - 1) * width;
  for (int j = 0; j < n; ++j)
    for (int c = 0; c < lines[j].used; ++c) {
      uint64_t g = first + static_cast<uint64_t>(j) * width + static_cast<uint64_t>(c);
      if (g >= from && g < to) lines[j].cells[c] = highlighted(lines[j].cells[c]);
    }
}

}  // namespace

// An empty store (nothing loaded) shows blank rows and the counters 0 and 0.
void draw_lines(const LineStore* store) {
  TextLine lines[TEXT_ROWS];
  int n = build_lines(store, store->view_top_no, TEXT_ROWS, lines);
  highlight_match(store, lines, n);
  bool times = store->time_column && !store->hex_view;
  for (int row = 1; row <= TEXT_ROWS; ++row) {
    int16_t at = static_cast<int16_t>(row * 80);
    int used = 0;
    if (row <= n) {
      // line_width has to leave TIME_CELLS free while the time column is on, since nothing here
      // clips the row.
      if (times) {
        char text[TIME_CELLS + 1];
        format_line_time(store, lines[row - 1].first_byte, text);
        put_text(at, viewer_config.list_attr, text);
        at = static_cast<int16_t>(at + TIME_CELLS);
        used = TIME_CELLS;
      }
      put_cells(at, lines[row - 1].cells, lines[row - 1].used);
      used += lines[row - 1].used;
      at = static_cast<int16_t>(at + lines[row - 1].used);
    }
    // Blanks the rest of the row, so that a longer line drawn there before does not show through.
    int rest = LINE_CELLS - used;
    if (rest > 0) put_fmt(at, 0x07, "%*.*s", rest, rest, "");
  }
  put_fmt(23 * 80 + 1, viewer_config.border1, "%5ld %5ld", static_cast<long>(store->view_top_no),
          static_cast<long>(store->line_count));
}

void set_line_width(LineStore* store, int width) {
  if (!store->loaded || width == store->line_width || width < 1 || width > LINE_CELLS) return;
  // Taken before the width changes, because line numbers and marks mean something only at the
  // width they were made for.
  uint64_t top = byte_of_line(store, store->view_top_no);
  store->line_width = width;
  restart_index(store);
  // The view is placed once the index has reached its byte.
  index_capture(store, top + READ_BUFFER_BYTES);
  store->view_top_no = line_of_byte(store, top);
}

void set_hex_view(LineStore* store, bool on) {
  if (!store->loaded || store->hex_view == on) return;
  uint64_t top = byte_of_line(store, store->view_top_no);
  store->hex_view = on;
  // Has to run before line_of_byte, which limits its result to line_count. The index itself stays
  // valid, as it does not depend on the view.
  update_line_count(store);
  store->view_top_no = line_of_byte(store, top);
}

}  // namespace viewer
