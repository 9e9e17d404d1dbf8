// The bytes of a frame's changed cells, written to the terminal directly.
// ncurses keeps the terminal's description, its modes and the full redraws;
// the frames between them only ever change runs of cells, and for those a
// cursor move per run, a rendition sequence where the attribute changes and
// the glyphs are all the terminal needs. Every sequence goes through tputs,
// so padding in the description is honoured as ncurses honours it and never
// reaches the terminal as text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosted/cell_style.h"
#include "hosted/terminal_glyphs.h"

namespace hosted {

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
  void append(std::string& out, int a, int b);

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
  const std::string& bytes() const { return out_; }

 private:
  const std::string& rendition(uint8_t attribute);
  // From the attribute in effect to another: only what changes where the
  // terminal allows it, the whole rendition where something must be turned
  // off.
  void change_rendition(uint8_t attribute);
  void visibility(bool visible, bool force);
  void line_drawing(bool on);
  void move(int row, int col);

  Palette palette_ = Palette::mono;
  // Each code's glyph as a run copies it: its bytes in one piece (length
  // LONG_GLYPH: longer than the piece, taken from long_glyphs_).
  struct Glyph {
    char bytes[4];
    uint8_t length;
    bool line_drawing;
  };
  static constexpr uint8_t LONG_GLYPH = 0xFF;
  Glyph glyphs_[256] = {};
  std::string long_glyphs_[256];
  TwoParameterStrings cup_;
  std::string sgr0_, civis_, cnorm_, smacs_, rmacs_;
  std::string bold_, blink_, rev_, smul_, ind_;
  const char* csr_ = nullptr;
  TwoParameterStrings regions_;  // csr by top and bottom row
  const char* indn_ = nullptr;
  std::string setaf_[16], setab_[16];
  CellStyle style_[256];
  int lines_ = 0;
  bool region_set_ = false;
  std::string rendition_[256];
  bool rendition_known_[256] = {};
  bool invisible_[256] = {};  // attributes whose characters are not shown
  std::string out_;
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
bool write_all(int fd, const std::string& bytes);

}  // namespace hosted
