// Direct frame output over the terminal's own sequences.
#include "hosted/frame_writer.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hosted/terminal_keys.h"

namespace hosted {
namespace {

// The callback tputs takes receives only a character, so the string being built is reached through
// this pointer. It is null outside append_terminal_string, which saves and restores the previous
// value around its call.
std::string* tputs_sink = nullptr;

int to_sink(int c) {
  tputs_sink->push_back(static_cast<char>(c));
  return c;
}

// A null capability gives an empty string, so code that later appends an optional sequence the
// terminal lacks adds nothing and needs no test.
std::string padded(const char* s) {
  std::string out;
  if (s) append_terminal_string(out, s);
  return out;
}

}  // namespace

void append_terminal_string(std::string& out, const char* s) {
  if (!std::strchr(s, '$')) {  // no padding: as it is, without the parse
    out += s;
    return;
  }
  std::string* previous = tputs_sink;
  tputs_sink = &out;
  tputs(s, 1, to_sink);
  tputs_sink = previous;
}

// Zero counts and an empty table make append format each request until size gives real dimensions.
// A following size with positive counts always rebuilds the table.
void TwoParameterStrings::reset(const char* s, bool padded) {
  s_ = s;
  padded_ = padded;
  a_count_ = b_count_ = 0;
  table_.clear();
}

void TwoParameterStrings::size(int a_count, int b_count) {
  if (a_count == a_count_ && b_count == b_count_) return;
  a_count_ = a_count;
  b_count_ = b_count;
  // Dividing the limit rather than multiplying the counts keeps the check free of int overflow.
  // With 200 columns, 65536 / 200 is 327, so 50 rows get a table of 10000 entries and 400 rows get
  // none.
  bool fits = a_count > 0 && b_count > 0 && a_count <= MOST_ENTRIES / b_count;
  table_.assign(fits ? static_cast<size_t>(a_count) * static_cast<size_t>(b_count) : 0, Formatted{});
}

void TwoParameterStrings::format(std::string& out, int a, int b) const {
  const char* s = tiparm(s_, a, b);
  if (!s) return;
  if (padded_) append_terminal_string(out, s);
  else out += s;
}

void TwoParameterStrings::append(std::string& out, int a, int b) {
  if (!s_) return;
  if (table_.empty() || a < 0 || b < 0 || a >= a_count_ || b >= b_count_) {
    format(out, a, b);
    return;
  }
  // Entries lie row by row: with 80 columns, the pair (2, 5) is entry 2 * 80 + 5 = 165.
  Formatted& f = table_[static_cast<size_t>(a) * static_cast<size_t>(b_count_) + static_cast<size_t>(b)];
  if (f.length == 0) {
    std::string made;
    format(made, a, b);
    // An empty result is marked TOO_LONG too, because length 0 already means "not formatted yet".
    if (made.empty() || made.size() > sizeof f.bytes) {
      f.length = TOO_LONG;
    } else {
      std::memcpy(f.bytes, made.data(), made.size());
      f.length = static_cast<uint8_t>(made.size());
    }
    out += made;
    return;
  }
  if (f.length == TOO_LONG) format(out, a, b);
  else out.append(f.bytes, f.length);
}

// Glyphs are copied before the capabilities are checked, so they are replaced even when this
// returns false. The optional sequences may be missing; only those tested below are required.
bool FrameWriter::start(Palette palette, const TerminalGlyph* glyphs) {
  palette_ = palette;
  for (int code = 0; code < 256; ++code) {
    const TerminalGlyph& from = glyphs[code];
    Glyph& g = glyphs_[code];
    g.line_drawing = from.line_drawing;
    long_glyphs_[code].clear();
    if (from.bytes.size() <= sizeof g.bytes) {
      std::memcpy(g.bytes, from.bytes.data(), from.bytes.size());
      g.length = static_cast<uint8_t>(from.bytes.size());
    } else {
      long_glyphs_[code] = from.bytes;
      g.length = LONG_GLYPH;
    }
  }
  const char* cup = terminal_string("cup");
  const char* sgr0 = terminal_string("sgr0");
  if (!cup || !sgr0) return false;
  if (palette != Palette::mono && (!terminal_string("setaf") || !terminal_string("setab"))) return false;
  // A cup that carries padding goes through tputs every time.
  cup_.reset(cup, std::strchr(cup, '$') != nullptr);
  sgr0_ = padded(sgr0);
  civis_ = padded(terminal_string("civis"));
  cnorm_ = padded(terminal_string("cnorm"));
  smacs_ = padded(terminal_string("smacs"));
  rmacs_ = padded(terminal_string("rmacs"));
  bold_ = padded(terminal_string("bold"));
  blink_ = padded(terminal_string("blink"));
  rev_ = padded(terminal_string("rev"));
  smul_ = padded(terminal_string("smul"));
  ind_ = padded(terminal_string("ind"));
  csr_ = terminal_string("csr");
  regions_.reset(csr_, true);
  indn_ = terminal_string("indn");
  if (palette != Palette::mono) {
    for (int c = 0; c < 16; ++c) {
      setaf_[c] = padded(tiparm(terminal_string("setaf"), c));
      setab_[c] = padded(tiparm(terminal_string("setab"), c));
    }
  }
  for (int a = 0; a < 256; ++a) {
    rendition_known_[a] = false;
    style_[a] = cell_style(static_cast<uint8_t>(a), palette);
    invisible_[a] = style_[a].invisible;
  }
  // Unknown matches neither shown nor hidden, so the next visibility call sends its sequence
  // whatever is wanted.
  cursor_shown_ = -1;
  return true;
}

// The whole rendition of an attribute from the normal one, made once.
const std::string& FrameWriter::rendition(uint8_t attribute) {
  std::string& r = rendition_[attribute];
  if (rendition_known_[attribute]) return r;
  const CellStyle& s = style_[attribute];
  // The reset comes first because it would also cancel any colours or styles sent before it.
  r = sgr0_;
  if (s.bold) r += bold_;
  if (s.blink) r += blink_;
  if (s.reverse) r += rev_;
  if (s.underline) r += smul_;
  if (palette_ != Palette::mono) r += setaf_[s.fg] + setab_[s.bg];
  rendition_known_[attribute] = true;
  return r;
}

// Going from plain to bold in the same colours sends just bold_. Going from bold to plain has to
// turn something off, so the full rendition, starting with sgr0, is sent. The same happens when
// current_ is -1, since there is nothing known to compare with.
void FrameWriter::change_rendition(uint8_t attribute) {
  const CellStyle& to = style_[attribute];
  if (current_ >= 0) {
    const CellStyle& from = style_[current_];
    bool turns_off = (from.bold && !to.bold) || (from.blink && !to.blink) || (from.reverse && !to.reverse) ||
                     (from.underline && !to.underline);
    if (!turns_off) {
      if (to.bold && !from.bold) out_ += bold_;
      if (to.blink && !from.blink) out_ += blink_;
      if (to.reverse && !from.reverse) out_ += rev_;
      if (to.underline && !from.underline) out_ += smul_;
      if (palette_ != Palette::mono) {
        if (to.fg != from.fg) out_ += setaf_[to.fg];
        if (to.bg != from.bg) out_ += setab_[to.bg];
      }
      current_ = attribute;
      return;
    }
  }
  out_ += rendition(attribute);
  current_ = attribute;
}

// Both table sizes are checked each frame, but formatted strings survive while the terminal size
// stays the same. Setting current_ to -1 makes the first cell send a complete rendition.
void FrameWriter::begin(int terminal_rows, int terminal_cols) {
  out_.clear();
  cup_.size(terminal_rows, terminal_cols);
  regions_.size(terminal_rows, terminal_rows);
  current_ = -1;
  in_line_drawing_ = false;
  lines_ = terminal_rows;
  region_set_ = false;
}

// With the normal rendition, so that the rows coming in are blanked in the
// terminal's own colours whatever was drawn last.
void FrameWriter::scroll_up(int top, int bottom, int count) {
  line_drawing(false);
  if (current_ != -1) out_ += sgr0_;
  current_ = -1;
  regions_.append(out_, top, bottom);
  region_set_ = true;
  // An index sequence scrolls only from the region's bottom row, and setting the region moves the
  // cursor, so this move has to come after it.
  move(bottom, 0);
  if (count > 1 && indn_) append_terminal_string(out_, tiparm(indn_, count));
  else
    for (int k = 0; k < count; ++k) out_ += ind_;
}

void FrameWriter::move(int row, int col) { cup_.append(out_, row, col); }

// The alternate character set on or off. A rendition change may end it too
// (sgr0 often carries rmacs), so it is left before every rendition.
void FrameWriter::line_drawing(bool on) {
  if (on == in_line_drawing_) return;
  out_ += on ? smacs_ : rmacs_;
  in_line_drawing_ = on;
}

void FrameWriter::run(int row, int col, const uint8_t* cells, int count) {
  move(row, col);
  // The glyphs between two changes of rendition or character set are
  // gathered here and appended at once, not a cell at a time.
  char text[256];
  size_t n = 0;
  for (int k = 0; k < count; ++k) {
    uint8_t code = cells[2 * k], attribute = cells[2 * k + 1];
    // Hidden text is drawn as a space but keeps its attribute, so the cell's background still
    // shows.
    const int shown = invisible_[attribute] ? ' ' : code;
    const Glyph& g = glyphs_[shown];
    if (attribute != current_ || g.line_drawing != in_line_drawing_) {
      // Gathered glyphs belong to the old rendition or character set, so they must go out before
      // any sequence that changes it.
      out_.append(text, n);
      n = 0;
      if (attribute != current_) {
        line_drawing(false);
        change_rendition(attribute);
      }
      // Compared again because line_drawing(false) above may have left the set this glyph needs,
      // even when it matched before.
      if (g.line_drawing != in_line_drawing_) line_drawing(g.line_drawing);
    }
    // Each copy below writes four bytes whatever the glyph's length, so at least four must be
    // free. At n = 252 the copy just fits; at 253 the text is flushed first.
    if (n > sizeof text - sizeof g.bytes) {
      out_.append(text, n);
      n = 0;
    }
    if (g.length == LONG_GLYPH) {
      // Earlier glyphs are flushed first so that the long one lands in its own column.
      out_.append(text, n);
      n = 0;
      out_ += long_glyphs_[shown];
      continue;
    }
    // The whole piece is copied, then only its length counted.
    std::memcpy(text + n, g.bytes, sizeof g.bytes);
    n += g.length;
  }
  out_.append(text, n);
}

// Without force, a state already sent is not repeated; cursor_only forces it because its caller's
// drawing may have changed the cursor.
void FrameWriter::visibility(bool visible, bool force) {
  int want = visible ? 1 : 0;
  if (!force && want == cursor_shown_) return;
  out_ += visible ? cnorm_ : civis_;
  cursor_shown_ = want;
}

// The region is restored before the cursor is placed, since setting it moves the cursor. A hidden
// cursor is left wherever that puts it.
void FrameWriter::finish(bool visible, int row, int col) {
  line_drawing(false);
  if (current_ != -1) out_ += sgr0_;
  current_ = -1;
  if (region_set_) {
    regions_.append(out_, 0, lines_ - 1);
    region_set_ = false;
  }
  visibility(visible, false);
  if (visible) move(row, col);
}

void FrameWriter::cursor_only(bool visible) {
  out_.clear();
  visibility(visible, true);
}

// A short write continues from the first unsent byte. When the descriptor is full, it waits up to
// one second for room and returns false if none comes, leaving part of the bytes possibly already
// written.
bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t k = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (k > 0) {
      done += static_cast<size_t>(k);
    } else if (k < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;
    } else if (k < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace hosted
