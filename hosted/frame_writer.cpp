// Direct frame output over the terminal's own sequences.
#include "hosted/frame_writer.h"

#include <langinfo.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hosted/cp437.h"
#include "hosted/terminal_keys.h"

namespace hosted {
bool FrameWriter::start(Palette palette) {
  palette_ = palette;
  cup_ = terminal_string("cup");
  const char* sgr0 = terminal_string("sgr0");
  if (!cup_ || !sgr0 || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) return false;
  if (palette != Palette::mono && (!terminal_string("setaf") || !terminal_string("setab"))) return false;
  sgr0_ = sgr0;
  if (const char* s = terminal_string("civis")) civis_ = s;
  if (const char* s = terminal_string("cnorm")) cnorm_ = s;
  for (int code = 0; code < 256; ++code) {
    glyph_[code].clear();
    append_utf8(glyph_[code], cp437_glyph(static_cast<uint8_t>(code)));
  }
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
    if (const char* v = terminal_string(name)) r += v;
  };
  add(s.bold, "bold");
  add(s.blink, "blink");
  add(s.reverse, "rev");
  add(s.underline, "smul");
  if (palette_ != Palette::mono) {
    r += tiparm(terminal_string("setaf"), s.fg);
    r += tiparm(terminal_string("setab"), s.bg);
  }
  rendition_known_[attribute] = true;
  return r;
}

void FrameWriter::begin() {
  out_.clear();
  current_ = -1;
}

void FrameWriter::run(int row, int col, const uint8_t* cells, int count) {
  out_ += tiparm(cup_, row, col);
  for (int k = 0; k < count; ++k) {
    uint8_t code = cells[2 * k], attribute = cells[2 * k + 1];
    if (attribute != current_) {
      out_ += rendition(attribute);
      current_ = attribute;
    }
    out_ += invisible_[attribute] ? glyph_[' '] : glyph_[code];
  }
}

void FrameWriter::visibility(bool visible, bool force) {
  int want = visible ? 1 : 0;
  if (!force && want == cursor_shown_) return;
  out_ += visible ? cnorm_ : civis_;
  cursor_shown_ = want;
}

void FrameWriter::finish(bool visible, int row, int col) {
  if (current_ != -1) out_ += sgr0_;
  current_ = -1;
  visibility(visible, false);
  if (visible) out_ += tiparm(cup_, row, col);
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
