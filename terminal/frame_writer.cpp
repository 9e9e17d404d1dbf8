// Direct frame output over the terminal's own sequences.
#include "terminal/frame_writer.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "terminal/terminal_keys.h"

namespace hosted {
namespace {

// Builds a frame's terminal output in one buffer, with the costly strings prepared or cached.
// start() has to succeed first: it turns the terminal's capabilities into ready pieces, glyphs and
// whole renditions. A frame is then begin(), scroll_up() and run() as needed, and finish(); these
// share the rendition and character set in effect, so a run sends only what changes between cells.
// Cursor strings and rendition changes are cached as they are first needed. write_all() sends
// bytes to a descriptor.
std::string* tputs_sink = nullptr;

// tputs hands its callback nothing but the character, so the destination has to travel in
// tputs_sink.
int to_sink(int c) {
  tputs_sink->push_back(static_cast<char>(c));
  return c;
}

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

void FrameBytes::grow(size_t n) {
  // At least doubles, and goes further for a large request: capacity 4096, size 4000 and n 5000
  // give 9000. Pointers into the old buffer are invalid afterwards.
  size_t capacity = std::max<size_t>(2 * capacity_, std::max<size_t>(size_ + n, 4096));
  std::unique_ptr<char[]> data(new char[capacity]);
  if (size_) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void TwoParameterStrings::reset(const char* s, bool padded) {
  // The pointer is kept, not a copy, so the string must outlive its use here. Zeroed counts make
  // the next size() build a new table.
  s_ = s;
  padded_ = padded;
  a_count_ = b_count_ = 0;
  table_.clear();
}

void TwoParameterStrings::size(int a_count, int b_count) {
  if (a_count == a_count_ && b_count == b_count_) return;
  a_count_ = a_count;
  b_count_ = b_count;
  // Dividing avoids an overflowing product. When the table does not fit it stays empty, and
  // append() formats every string afresh.
  bool fits = a_count > 0 && b_count > 0 && a_count <= MOST_ENTRIES / b_count;
  table_.assign(fits ? static_cast<size_t>(a_count) * static_cast<size_t>(b_count) : 0, Formatted{});
}

void TwoParameterStrings::format(std::string& out, int a, int b) const {
  // tiparm returns a buffer that its next call overwrites, so the result is copied out at once.
  const char* s = tiparm(s_, a, b);
  if (!s) return;
  if (padded_) append_terminal_string(out, s);
  else out += s;
}

void TwoParameterStrings::append(FrameBytes& out, int a, int b) {
  if (!s_) return;
  if (table_.empty() || a < 0 || b < 0 || a >= a_count_ || b >= b_count_) {
    std::string made;
    format(made, a, b);
    out.append(made);
    return;
  }
  // Entries lie row by row: with 80 for b_count_, a = 2 and b = 5 use entry 165.
  Formatted& f = table_[static_cast<size_t>(a) * static_cast<size_t>(b_count_) + static_cast<size_t>(b)];
  if (f.length == 0) {
    std::string made;
    format(made, a, b);
    // An empty result is marked TOO_LONG as well, because length 0 already means not formatted
    // yet.
    if (made.empty() || made.size() > sizeof f.bytes) {
      f.length = TOO_LONG;
    } else {
      std::memcpy(f.bytes, made.data(), made.size());
      f.length = static_cast<uint8_t>(made.size());
    }
    out.append(made);
    return;
  }
  if (f.length == TOO_LONG) {
    std::string made;
    format(made, a, b);
    out.append(made);
    return;
  }
  // The whole entry is copied, then only its length counted.
  char* at = out.room(sizeof f.bytes);
  std::memcpy(at, f.bytes, sizeof f.bytes);
  out.end_at(at + f.length);
}

void FrameWriter::Piece::set(std::string s) {
  text = std::move(s);
  // A longer text leaves head all zero and has to be taken from text.
  in_head = text.size() <= PIECE_BYTES;
  std::memset(head, 0, sizeof head);
  if (in_head) std::memcpy(head, text.data(), text.size());
}

bool FrameWriter::start(Palette palette, const TerminalGlyph* glyphs) {
  palette_ = palette;
  size_t glyph_most = 4;
  for (int code = 0; code < 256; ++code) {
    const TerminalGlyph& from = glyphs[code];
    Glyph& g = glyphs_[code];
    g.kind = from.line_drawing ? LINE_DRAWING : 0;
    long_glyphs_[code].clear();
    std::memset(g.bytes, 0, sizeof g.bytes);
    if (from.bytes.size() <= sizeof g.bytes) {
      std::memcpy(g.bytes, from.bytes.data(), from.bytes.size());
      g.length = static_cast<uint8_t>(from.bytes.size());
    } else {
      long_glyphs_[code] = from.bytes;
      g.length = 0;
      // LONG makes kind differ from both values set_now can have in run(), so one comparison there
      // catches long glyphs as well as a change of set.
      g.kind |= LONG;
      glyph_most = std::max(glyph_most, from.bytes.size());
    }
  }
  // Every code maps to the space glyph here, so run() hides invisible cells by switching tables,
  // with no test per cell.
  for (Glyph& g : blanks_) g = glyphs_[uint8_t{' '}];
  const char* cup = terminal_string("cup");
  const char* sgr0 = terminal_string("sgr0");
  // On either failure below the glyphs are already replaced but the strings and renditions are
  // not, so no frame may be built.
  if (!cup || !sgr0) return false;
  if (palette != Palette::mono && (!terminal_string("setaf") || !terminal_string("setab"))) return false;
  // A cup that carries padding goes through tputs every time.
  cup_.reset(cup, std::strchr(cup, '$') != nullptr);
  sgr0_.set(padded(sgr0));
  civis_ = padded(terminal_string("civis"));
  cnorm_ = padded(terminal_string("cnorm"));
  smacs_.set(padded(terminal_string("smacs")));
  rmacs_.set(padded(terminal_string("rmacs")));
  bold_.set(padded(terminal_string("bold")));
  blink_.set(padded(terminal_string("blink")));
  rev_.set(padded(terminal_string("rev")));
  smul_.set(padded(terminal_string("smul")));
  ind_ = padded(terminal_string("ind"));
  csr_ = terminal_string("csr");
  regions_.reset(csr_, true);
  indn_ = terminal_string("indn");
  size_t colours_most = 0;
  if (palette != Palette::mono) {
    size_t fg_most = 0, bg_most = 0;
    for (int c = 0; c < 16; ++c) {
      setaf_[c].set(padded(tiparm(terminal_string("setaf"), c)));
      setab_[c].set(padded(tiparm(terminal_string("setab"), c)));
      fg_most = std::max(fg_most, setaf_[c].text.size());
      bg_most = std::max(bg_most, setab_[c].text.size());
    }
    colours_most = fg_most + bg_most;
  }
  for (int a = 0; a < 256; ++a) {
    const CellStyle& s = style_[a] = cell_style(static_cast<uint8_t>(a), palette);
    invisible_[a] = s.invisible;
    flags_[a] = static_cast<uint8_t>((s.bold ? 1 : 0) | (s.blink ? 2 : 0) | (s.reverse ? 4 : 0) | (s.underline ? 8 : 0));
  }
  make_renditions();
  // Key 0 marks an empty slot; stored keys have 1 added, so even the pair 0, 0 differs from it.
  changes_.assign(CHANGES, Change{});
  // A cell leaves the line-drawing set, changes its rendition (at most all
  // of it, or every part added and both colours), enters the set again and
  // has its glyph.
  size_t parts = bold_.text.size() + blink_.text.size() + rev_.text.size() + smul_.text.size() + colours_most;
  size_t rendition_most = parts;
  for (const Piece& r : rendition_) rendition_most = std::max(rendition_most, r.text.size());
  // run() reserves this much per cell and then writes through a bare pointer. Anything new that a
  // cell can emit must be added to this sum.
  cell_most_ = rmacs_.text.size() + rendition_most + smacs_.text.size() + glyph_most;
  // Neither 0 nor 1, so the first visibility() call always writes its string.
  cursor_shown_ = -1;
  return true;
}

// The whole rendition of each attribute from the normal one.
void FrameWriter::make_renditions() {
  for (int a = 0; a < 256; ++a) {
    const CellStyle& s = style_[a];
    // sgr0 comes first because it clears whatever was on, which makes the result right from any
    // earlier state.
    std::string r = sgr0_.text;
    if (s.bold) r += bold_.text;
    if (s.blink) r += blink_.text;
    if (s.reverse) r += rev_.text;
    if (s.underline) r += smul_.text;
    // In mono the colours are -1 and must not be used as indexes.
    if (palette_ != Palette::mono) r += setaf_[s.fg].text + setab_[s.bg].text;
    rendition_[a].set(std::move(r));
  }
}

inline char* FrameWriter::change_rendition(char* at, int from, uint8_t to) {
  if (from >= 0) {
    const unsigned key = static_cast<unsigned>(from) << 8 | to;
    const Change& known = changes_[(static_cast<unsigned>(from) * 67 + to) % CHANGES];
    // Different pairs can share a slot, so the full pair is compared. From 0x07 to 0x1F the key is
    // 0x071F and the slot 500 % CHANGES.
    if (known.key == 1 + key) {
      std::memcpy(at, known.bytes, sizeof known.bytes);
      return at + known.length;
    }
  }
  return make_change(at, from, to);
}

char* FrameWriter::make_change(char* at, int from, uint8_t to) {
  // The rendition in effect is unknown, so nothing can be left out.
  if (from < 0) return put(at, rendition_[to]);
  char* start = at;
  const unsigned was = flags_[from], now = flags_[to];
  // Single renditions are only ever added; dropping one takes the whole string with its sgr0. With
  // eight colours, 0x0F to 0x07 loses bold and goes this way, while 0x07 to 0x1F adds bold and
  // background 4 and leaves foreground 7 alone.
  if (was & ~now) {  // something turns off
    at = put(at, rendition_[to]);
  } else {
    const unsigned on = now & ~was;
    if (on & 1) at = put(at, bold_);
    if (on & 2) at = put(at, blink_);
    if (on & 4) at = put(at, rev_);
    if (on & 8) at = put(at, smul_);
    if (palette_ != Palette::mono) {
      if (style_[to].fg != style_[from].fg) at = put(at, setaf_[style_[to].fg]);
      if (style_[to].bg != style_[from].bg) at = put(at, setab_[style_[to].bg]);
    }
  }
  const size_t length = static_cast<size_t>(at - start);
  Change& change = changes_[(static_cast<unsigned>(from) * 67 + to) % CHANGES];
  // A longer change is not stored: the slot keeps its former pair and this one is built again each
  // time.
  if (length <= sizeof change.bytes) {
    change.key = 1 + (static_cast<unsigned>(from) << 8 | to);
    change.length = static_cast<uint32_t>(length);
    std::memcpy(change.bytes, start, length);
  }
  return at;
}

void FrameWriter::begin(int terminal_rows, int terminal_cols) {
  out_.clear();
  cup_.size(terminal_rows, terminal_cols);
  regions_.size(terminal_rows, terminal_rows);
  // Forces the first cell drawn to send its whole rendition.
  current_ = -1;
  in_line_drawing_ = false;
  lines_ = terminal_rows;
  region_set_ = false;
}

// With the normal rendition, so that the rows coming in are blanked in the
// terminal's own colours whatever was drawn last.
void FrameWriter::scroll_up(int top, int bottom, int count) {
  line_drawing(false);
  if (current_ != -1) out_.append(sgr0_.text);
  current_ = -1;
  regions_.append(out_, top, bottom);
  region_set_ = true;
  // Setting the region leaves the cursor position undefined, and ind scrolls only from the
  // region's bottom line, so this move has to follow the one and precede the other.
  move(bottom, 0);
  if (count > 1 && indn_) {
    std::string n;
    append_terminal_string(n, tiparm(indn_, count));
    out_.append(n);
  } else {
    for (int k = 0; k < count; ++k) out_.append(ind_);
  }
}

void FrameWriter::move(int row, int col) { cup_.append(out_, row, col); }

// The alternate character set on or off. A rendition change may end it too
// (sgr0 often carries rmacs), so it is left before every rendition.
void FrameWriter::line_drawing(bool on) {
  if (on == in_line_drawing_) return;
  out_.append(on ? smacs_.text : rmacs_.text);
  in_line_drawing_ = on;
}

void FrameWriter::run(int row, int col, const uint8_t* cells, int count) {
  move(row, col);
  // Reserved once for the worst case, so the buffer cannot move while at points into it.
  char* at = out_.room(static_cast<size_t>(count) * cell_most_ + SLACK);
  // The rendition and character set in effect, kept here while the run is
  // written: a cell in them, with a glyph of at most four bytes, is its
  // glyph copied whole and its length counted.
  int attribute_now = current_;
  uint8_t set_now = in_line_drawing_ ? LINE_DRAWING : 0;
  const Glyph* shown = attribute_now >= 0 && invisible_[attribute_now] ? blanks_ : glyphs_;
  for (int k = 0; k < count; ++k) {
    const uint8_t code = cells[2 * k], attribute = cells[2 * k + 1];
    if (attribute != attribute_now) {
      // The line-drawing set is left before every rendition.
      if (set_now) {
        at = put(at, rmacs_);
        set_now = 0;
      }
      at = change_rendition(at, attribute_now, attribute);
      attribute_now = attribute;
      shown = invisible_[attribute] ? blanks_ : glyphs_;
    }
    const Glyph& g = shown[code];
    if (g.kind != set_now) {
      const uint8_t set = g.kind & LINE_DRAWING;
      if (set != set_now) {
        at = put(at, set ? smacs_ : rmacs_);
        set_now = set;
      }
      if (g.kind & LONG) {
        // blanks_ holds copies of the space glyph, so a long one has its text under the space and
        // not under the cell's own code.
        const std::string& bytes = long_glyphs_[shown == blanks_ ? ' ' : code];
        std::memcpy(at, bytes.data(), bytes.size());
        at += bytes.size();
        continue;
      }
    }
    std::memcpy(at, g.bytes, sizeof g.bytes);
    at += g.length;
  }
  // The next run() or finish() carries on from this state; a stale value would make it skip a
  // change the terminal needs.
  current_ = attribute_now;
  in_line_drawing_ = set_now != 0;
  out_.end_at(at);
}

void FrameWriter::visibility(bool visible, bool force) {
  int want = visible ? 1 : 0;
  if (!force && want == cursor_shown_) return;
  out_.append(visible ? cnorm_ : civis_);
  cursor_shown_ = want;
}

void FrameWriter::finish(bool visible, int row, int col) {
  line_drawing(false);
  if (current_ != -1) out_.append(sgr0_.text);
  current_ = -1;
  if (region_set_) {
    // Back to the full screen, rows 0 to 23 on 24 lines. This comes before the final move because
    // it disturbs the cursor.
    regions_.append(out_, 0, lines_ - 1);
    region_set_ = false;
  }
  visibility(visible, false);
  if (visible) move(row, col);
}

void FrameWriter::cursor_only(bool visible) {
  // Discards whatever frame the buffer held, so a finished frame must be sent before this call.
  out_.clear();
  visibility(visible, true);
}

// Continues after partial writes and interrupted ones, and waits up to a second each time a
// non-blocking descriptor is full. On false, the first part of the bytes may already be out.
bool write_all(int fd, std::string_view bytes) {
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
