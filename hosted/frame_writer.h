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

#include "hosted/cell_style.h"
#include "hosted/terminal_glyphs.h"

namespace hosted {

class FrameWriter {
 public:
  // Reads the terminal's sequences from the description ncurses has set up;
  // false when direct frames cannot look the same as ncurses' (no cursor
  // addressing, no rendition reset, colours without the colour sequences).
  // glyphs: how each code is drawn (kept, not copied).
  bool start(Palette palette, const TerminalGlyph* glyphs);
  // Begins a frame's bytes on a terminal of terminal_rows rows.
  void begin(int terminal_rows);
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
  const TerminalGlyph* glyphs_ = nullptr;
  const char* cup_ = nullptr;
  bool cup_padded_ = false;  // cup carries padding: through tputs each time
  std::string sgr0_, civis_, cnorm_, smacs_, rmacs_;
  std::string bold_, blink_, rev_, smul_, ind_;
  const char* csr_ = nullptr;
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
