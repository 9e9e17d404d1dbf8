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

std::string* tputs_sink = nullptr;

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

bool FrameWriter::start(Palette palette, const TerminalGlyph* glyphs) {
  palette_ = palette;
  glyphs_ = glyphs;
  cup_ = terminal_string("cup");
  const char* sgr0 = terminal_string("sgr0");
  if (!cup_ || !sgr0) return false;
  if (palette != Palette::mono && (!terminal_string("setaf") || !terminal_string("setab"))) return false;
  cup_padded_ = std::strchr(cup_, '$') != nullptr;
  sgr0_ = padded(sgr0);
  civis_ = padded(terminal_string("civis"));
  cnorm_ = padded(terminal_string("cnorm"));
  smacs_ = padded(terminal_string("smacs"));
  rmacs_ = padded(terminal_string("rmacs"));
  for (int a = 0; a < 256; ++a) {
    rendition_known_[a] = false;
    invisible_[a] = cell_style(static_cast<uint8_t>(a), palette).invisible;
  }
  cursor_shown_ = -1;
  return true;
}

// The whole rendition of an attribute from the normal one, made once.
const std::string& FrameWriter::rendition(uint8_t attribute) {
  std::string& r = rendition_[attribute];
  if (rendition_known_[attribute]) return r;
  CellStyle s = cell_style(attribute, palette_);
  r = sgr0_;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (const char* v = terminal_string(name)) append_terminal_string(r, v);
  };
  add(s.bold, "bold");
  add(s.blink, "blink");
  add(s.reverse, "rev");
  add(s.underline, "smul");
  if (palette_ != Palette::mono) {
    append_terminal_string(r, tiparm(terminal_string("setaf"), s.fg));
    append_terminal_string(r, tiparm(terminal_string("setab"), s.bg));
  }
  rendition_known_[attribute] = true;
  return r;
}

void FrameWriter::begin() {
  out_.clear();
  current_ = -1;
  in_line_drawing_ = false;
}

void FrameWriter::move(int row, int col) {
  const char* s = tiparm(cup_, row, col);
  if (cup_padded_) append_terminal_string(out_, s);
  else out_ += s;
}

// The alternate character set on or off. A rendition change may end it too
// (sgr0 often carries rmacs), so it is left before every rendition.
void FrameWriter::line_drawing(bool on) {
  if (on == in_line_drawing_) return;
  out_ += on ? smacs_ : rmacs_;
  in_line_drawing_ = on;
}

void FrameWriter::run(int row, int col, const uint8_t* cells, int count) {
  move(row, col);
  for (int k = 0; k < count; ++k) {
    uint8_t code = cells[2 * k], attribute = cells[2 * k + 1];
    if (attribute != current_) {
      line_drawing(false);
      out_ += rendition(attribute);
      current_ = attribute;
    }
    const TerminalGlyph& g = glyphs_[invisible_[attribute] ? ' ' : code];
    if (g.line_drawing != in_line_drawing_) line_drawing(g.line_drawing);
    out_ += g.bytes;
  }
}

void FrameWriter::visibility(bool visible, bool force) {
  int want = visible ? 1 : 0;
  if (!force && want == cursor_shown_) return;
  out_ += visible ? cnorm_ : civis_;
  cursor_shown_ = want;
}

void FrameWriter::finish(bool visible, int row, int col) {
  line_drawing(false);
  if (current_ != -1) out_ += sgr0_;
  current_ = -1;
  visibility(visible, false);
  if (visible) move(row, col);
}

void FrameWriter::cursor_only(bool visible) {
  out_.clear();
  visibility(visible, true);
}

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
