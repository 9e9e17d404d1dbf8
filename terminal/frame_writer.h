// The bytes of a frame's changed cells, written to the terminal directly.
// ncurses keeps the terminal's description, its modes and the full redraws;
// the frames between them only ever change runs of cells, and for those a
// cursor move per run, a rendition sequence where the attribute changes and
// the glyphs are all the terminal needs. Every sequence goes through tputs,
// so padding in the description is honoured as ncurses honours it and never
// reaches the terminal as text.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/cell_style.h"
#include "terminal/terminal_glyphs.h"

namespace hosted {

// The bytes of a frame, put together with plain stores: room is made before
// a piece is written, the buffer grows as needed and is kept for the next
// frame.
class FrameBytes {
 public:
  void clear() { size_ = 0; }
  // Where the next bytes go, with room for at least n of them; end_at()
  // then says where they end.
  char* room(size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  void end_at(const char* end) { size_ = static_cast<size_t>(end - data_.get()); }
  void append(std::string_view s) {
    if (s.empty()) return;  // an absent capability, and perhaps no buffer yet
    std::memcpy(room(s.size()), s.data(), s.size());
    size_ += s.size();
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  void grow(size_t n);
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A terminal string of two numeric parameters (cursor motion, scrolling
// region), formatted once for each pair of values met: frames ask for the
// same positions and regions over and over, and formatting one costs far
// more than copying it. Only the values below the counts given are kept;
// others are formatted each time.
class TwoParameterStrings {
 public:
  // s: the capability (null for none); padded: its results go through tputs
  // (append_terminal_string), otherwise they are written as they are.
  void reset(const char* s, bool padded);
  // Forgets what was formatted unless the counts are those already in use.
  void size(int a_count, int b_count);
  void append(FrameBytes& out, int a, int b);

 private:
  void format(std::string& out, int a, int b) const;

  // length 0: not formatted yet; TOO_LONG: formatted each time (longer
  // than bytes holds, or empty).
  struct Formatted {
    uint8_t length = 0;
    char bytes[15];
  };
  static constexpr uint8_t TOO_LONG = 0xFF;
  // Larger tables are not worth their memory: what lies beyond is formatted
  // each time.
  static constexpr int MOST_ENTRIES = 1 << 16;
  const char* s_ = nullptr;
  bool padded_ = false;
  int a_count_ = 0;
  int b_count_ = 0;
  std::vector<Formatted> table_;
};

class FrameWriter {
 public:
  // Reads the terminal's sequences from the description ncurses has set up;
  // false when direct frames cannot look the same as ncurses' (no cursor
  // addressing, no rendition reset, colours without the colour sequences).
  // glyphs: how each code is drawn (copied: start again after a change).
  bool start(Palette palette, const TerminalGlyph* glyphs);
  // Begins a frame's bytes on a terminal of terminal_rows rows and
  // terminal_cols columns.
  void begin(int terminal_rows, int terminal_cols);
  // Whether the terminal can scroll a region of rows (csr and ind).
  bool can_scroll() const { return csr_ && !ind_.empty(); }
  // Scrolls terminal rows top to bottom (0-based, inclusive) up by count
  // rows; the rows that come in at the bottom are blank in colours that are
  // not known. The whole screen is the region again when the frame ends.
  void scroll_up(int top, int bottom, int count);
  // One run of cells (code, attribute pairs) on a terminal row from col on,
  // both 0-based terminal coordinates.
  void run(int row, int col, const uint8_t* cells, int count);
  // Ends the frame: normal rendition, then the cursor placed or hidden.
  void finish(bool visible, int row, int col);
  // Only the cursor's visibility, where something else drew (ncurses).
  void cursor_only(bool visible);
  std::string_view bytes() const { return out_.view(); }
  // The cursor's visibility as last sent is known and is `visible`.
  bool cursor_is(bool visible) const { return cursor_shown_ == (visible ? 1 : 0); }

 private:
  // A terminal string a frame writes often: its first bytes are copied as
  // one piece of PIECE_BYTES, then only its length counted; a longer one is
  // copied from its text.
  static constexpr size_t PIECE_BYTES = 24;
  struct Piece {
    std::string text;
    char head[PIECE_BYTES] = {};
    bool in_head = true;
    void set(std::string s);
  };
  // Room asked for beyond what is written, for the whole piece or change of
  // rendition copied last.
  static constexpr size_t SLACK = 32;
  static char* put(char* at, const Piece& piece) {
    if (!piece.in_head) {
      std::memcpy(at, piece.text.data(), piece.text.size());
      return at + piece.text.size();
    }
    std::memcpy(at, piece.head, PIECE_BYTES);
    return at + piece.text.size();
  }
  void make_renditions();
  // From attribute from (-1: the normal rendition, not known to be in
  // effect) to attribute to: only what changes where the terminal allows it,
  // the whole rendition where something must be turned off. Writes at at and
  // gives the end; change_rendition() takes a change already made from
  // changes_, make_change() makes one.
  char* change_rendition(char* at, int from, uint8_t to);
  char* make_change(char* at, int from, uint8_t to);
  void visibility(bool visible, bool force);
  void line_drawing(bool on);
  void move(int row, int col);

  Palette palette_ = Palette::mono;
  // Each code's glyph as a run copies it: its bytes in one piece, or (kind
  // LONG) from long_glyphs_; kind LINE_DRAWING: shown in the line-drawing
  // set. A cell whose kind is not the set in use takes the longer way.
  struct Glyph {
    char bytes[4];
    uint8_t length;
    uint8_t kind;
    uint8_t unused[2];  // eight bytes a glyph: one step to index
  };
  static constexpr uint8_t LINE_DRAWING = 1;
  static constexpr uint8_t LONG = 2;
  Glyph glyphs_[256] = {};
  Glyph blanks_[256] = {};  // every code as a blank, for attributes not shown
  std::string long_glyphs_[256];
  TwoParameterStrings cup_;
  Piece sgr0_, smacs_, rmacs_, bold_, blink_, rev_, smul_;
  std::string civis_, cnorm_, ind_;
  const char* csr_ = nullptr;
  TwoParameterStrings regions_;  // csr by top and bottom row
  const char* indn_ = nullptr;
  Piece setaf_[16], setab_[16];
  CellStyle style_[256];
  uint8_t flags_[256] = {};  // bold, blink, reverse, underline as bits
  int lines_ = 0;
  bool region_set_ = false;
  Piece rendition_[256];  // the whole rendition, from the normal one
  // The changes of rendition met, each kept once made: from attribute,
  // to attribute (key, 0 for none), and its bytes, copied whole. A run on
  // a busy screen changes among a few attributes over and over.
  struct Change {
    uint32_t key = 0;  // 1 + from * 256 + to
    uint32_t length = 0;
    char bytes[24] = {};
  };
  static constexpr unsigned CHANGES = 1024;
  std::vector<Change> changes_;
  bool invisible_[256] = {};  // attributes whose characters are not shown
  size_t cell_most_ = 0;      // the most bytes one cell of a run can take
  FrameBytes out_;
  int current_ = -1;       // attribute in effect within the frame, -1 none
  bool in_line_drawing_ = false;
  int cursor_shown_ = -1;  // as last sent: 1 shown, 0 hidden, -1 unknown
};

// Appends a terminal string as tputs sends it: its padding honoured by the
// terminal's rules (pad characters, or none where the terminal uses flow
// control), never as "$<...>" text.
void append_terminal_string(std::string& out, const char* s);

// Writes all of bytes to fd, waiting while the terminal is full; false when
// the terminal fails.
bool write_all(int fd, std::string_view bytes);

}  // namespace hosted
