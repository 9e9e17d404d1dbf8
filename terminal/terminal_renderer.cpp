// The terminal renderer and keyboard over ncursesw. ncurses keeps the
// terminal's modes and draws the full redraws; the frames between them write
// only their changed runs, directly. The keyboard bytes are read directly and
// decoded by the key decoder, so that every sequence has one defined meaning.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include "terminal/terminal_renderer.h"

#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "terminal/changed_cells.h"
#include "terminal/console_state.h"
#include "terminal/cp437.h"
#include "terminal/terminal_keys.h"
#include "terminal/terminal_signals.h"

namespace hosted {
namespace {

constexpr int ROWS = 25;
constexpr int COLS_PC = 80;
// A terminal one row short shows the screen without its top row, which
// carries a title and nothing else.
constexpr int LEAST_ROWS = ROWS - 1;

const char* capability(const char* name) {
  const char* s = tigetstr(name);
  return s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

}  // namespace

// The ncurses cell of each code and attribute pair, made once: a busy frame
// hands over thousands of cells, most of them alike. Filled as met, so only
// the pairs a screen uses are ever built.
struct CellCache {
  cchar_t cell[65536];
  uint64_t known[65536 / 64] = {};
};

std::unique_ptr<TerminalRenderer> TerminalRenderer::open(int in_fd, int out_fd, bool no_colour) {
  std::unique_ptr<TerminalRenderer> r(new TerminalRenderer);
  if (!r->start(in_fd, out_fd, no_colour)) return nullptr;
  return r;
}

TerminalRenderer::~TerminalRenderer() { close(); }

bool TerminalRenderer::start(int in_fd, int out_fd, bool no_colour) {
  in_fd_ = in_fd;
  out_fd_ = out_fd;
  if (::tcgetattr(out_fd, &saved_) != 0) return false;
  int in_copy = ::fcntl(in_fd, F_DUPFD_CLOEXEC, 3);
  int out_copy = ::fcntl(out_fd, F_DUPFD_CLOEXEC, 3);
  in_ = in_copy >= 0 ? ::fdopen(in_copy, "r") : nullptr;
  out_ = out_copy >= 0 ? ::fdopen(out_copy, "w") : nullptr;
  if (!in_ || !out_) {
    if (in_) std::fclose(in_);
    else if (in_copy >= 0) ::close(in_copy);
    if (out_) std::fclose(out_);
    else if (out_copy >= 0) ::close(out_copy);
    in_ = out_ = nullptr;
    return false;
  }
  use_env(FALSE);  // the real window size, not LINES and COLUMNS
  use_tioctl(TRUE);
  screen_ = newterm(nullptr, out_, in_);
  if (!screen_ || !capability("cup")) {
    if (screen_) {
      endwin();
      delscreen(screen_);
      screen_ = nullptr;
    }
    std::fclose(in_);
    std::fclose(out_);
    in_ = out_ = nullptr;
    ::tcsetattr(out_fd, TCSANOW, &saved_);
    return false;
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  typeahead(-1);  // pending keys must not hold a frame back
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  setup_colours(no_colour);
  // The alternate character set only where the terminal can enter it.
  const char* acsc = capability("smacs") ? capability("acsc") : nullptr;
  make_terminal_glyphs(std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0, acsc, glyphs_);
  direct_ = writer_.start(palette_, glyphs_);
  keys_ = current_terminal_keys();
  terminal_signals_install(out_fd, saved_, exit_strings());
  // A screen that has never been left flushes its output after every cursor
  // move, which makes a frame a write per row. Leaving it once before the
  // first frame (which takes the program's modes back) lets a frame go out
  // in one write.
  endwin();
  closed_ = false;
  take_size();
  repaint(now_us());
  return true;
}

void TerminalRenderer::setup_colours(bool no_colour) {
  cache_ = std::make_unique<CellCache>();
  palette_ = Palette::mono;
  if (no_colour || !has_colors() || start_color() != OK) return;
  if (COLORS >= 16 && COLOR_PAIRS > 128) {
    palette_ = Palette::sixteen;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg) init_pair(pair_number(fg, bg), static_cast<short>(fg), static_cast<short>(bg));
    return;
  }
  if (COLORS < 8 || COLOR_PAIRS < 64) return;
  palette_ = Palette::eight;
  // With exactly 64 pairs one combination must be pair 0: light grey on
  // black, which is then declared to be what pair 0 shows.
  pair_zero_for_grey_ = COLOR_PAIRS < 65;
  if (pair_zero_for_grey_) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 8; ++fg)
      if (short pair = pair_number(fg, bg)) init_pair(pair, static_cast<short>(fg), static_cast<short>(bg));
}

short TerminalRenderer::pair_number(int fg, int bg) const {
  if (palette_ == Palette::sixteen) return static_cast<short>(1 + fg + 16 * bg);
  if (palette_ == Palette::mono) return 0;
  int index = fg + 8 * bg;
  if (!pair_zero_for_grey_) return static_cast<short>(index + 1);
  return static_cast<short>(index == COLOR_WHITE ? 0 : index < COLOR_WHITE ? index + 1 : index);
}

std::string TerminalRenderer::exit_strings() const {
  std::string s;
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"})
    if (const char* v = capability(cap)) s += v;
  return s;
}

void TerminalRenderer::close() {
  if (closed_) return;
  std::fill(std::begin(row_changes_), std::end(row_changes_), RowChanges{});  // the last frame shows every row
  if (!too_small_ && changed()) draw_frame(now_us());
  endwin();
  std::fflush(out_);
  delscreen(screen_);
  screen_ = nullptr;
  std::fclose(in_);
  std::fclose(out_);
  in_ = out_ = nullptr;
  terminal_signals_remove();
  closed_ = true;
}

void TerminalRenderer::add_fds(std::vector<pollfd>& fds) {
  in_slot_ = wake_slot_ = -1;
  if (closed_) return;
  // Slots count from this participant's first entry: service() is handed
  // its own entries only, after those of the participants before it.
  const size_t base = fds.size();
  if (!input_gone_) {
    in_slot_ = static_cast<int>(fds.size() - base);
    fds.push_back(pollfd{in_fd_, POLLIN, 0});
  }
  if (terminal_wake_fd() >= 0) {
    wake_slot_ = static_cast<int>(fds.size() - base);
    fds.push_back(pollfd{terminal_wake_fd(), POLLIN, 0});
  }
}

void TerminalRenderer::service(const pollfd* fds, size_t n, uint64_t now) {
  if (closed_) return;
  if (wake_slot_ >= 0 && static_cast<size_t>(wake_slot_) < n && (fds[wake_slot_].revents & POLLIN))
    act_on_signals(now);
  if (in_slot_ >= 0 && static_cast<size_t>(in_slot_) < n) read_keys(fds[in_slot_], now);
  else if (!pending_.empty() && now >= key_deadline_) read_keys(pollfd{in_fd_, 0, 0}, now);
  if (!too_small_ && now >= last_frame_us_ + FRAME_GAP_US && changed()) draw_frame(now);
}

uint64_t TerminalRenderer::next_due_us() const {
  if (closed_) return NEVER;
  uint64_t due = pending_.empty() ? NEVER : key_deadline_;
  // On the busy grid, so that a screen that keeps changing shares its
  // wake-ups with the lines that change it; a round that comes anyway once
  // the gap is over draws it sooner.
  if (!too_small_ && changed()) due = std::min(due, round_up_to(last_frame_us_ + FRAME_GAP_US, BUSY_GRID_US));
  return due;
}

void TerminalRenderer::read_keys(const pollfd& fd, uint64_t now) {
  bool arrived = false;
  if (fd.revents & POLLIN) {
    char buf[4096];
    ssize_t k = ::read(in_fd_, buf, sizeof buf);
    if (k > 0) {
      pending_.append(buf, static_cast<size_t>(k));
      arrived = true;
    } else if (k == 0 || (errno != EINTR && errno != EAGAIN)) {
      lose_input();
    }
  } else if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    lose_input();
  }
  if (pending_.empty()) return;
  bool timed_out = !arrived && now >= key_deadline_;
  if (!arrived && !timed_out) return;
  std::string out;
  size_t used = decode_keys(keys_, pending_, timed_out || input_gone_, out);
  pending_.erase(0, used);
  if (too_small_) out = only_exit_keys(out);  // nothing typed unseen
  for (char c : out) console().keys.push_back(static_cast<uint8_t>(c));
  key_deadline_ = pending_.empty() ? NEVER : now + ESC_WAIT_US;
}

// The terminal went away (hung up, closed): it is no longer polled, and the
// program is ended as a hang-up ends it.
void TerminalRenderer::lose_input() {
  if (input_gone_) return;
  input_gone_ = true;
  if (pending_signal() == 0) note_signal(SIGHUP);
}

void TerminalRenderer::act_on_signals(uint64_t now) {
  unsigned bits = terminal_signals_take();
  if (bits & TERMINAL_STOP) {
    suspend_and_resume();
    return;
  }
  if (bits & TERMINAL_CONT) reset_prog_mode();  // a stop we did not see: take the modes back
  if (bits & (TERMINAL_RESIZED | TERMINAL_CONT)) {
    take_size();
    repaint(now);
  }
}

void TerminalRenderer::suspend_and_resume() {
  endwin();
  std::fflush(out_);
  stop_process();
  terminal_signals_take();  // the continue that woke us
  reset_prog_mode();
  take_size();
  repaint(now_us());
}

void TerminalRenderer::take_size() {
  winsize ws{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resizeterm(ws.ws_row, ws.ws_col);
  too_small_ = LINES < LEAST_ROWS || COLS < COLS_PC;
  // The screen centred on a larger terminal; on one of 24 rows, the rows
  // from the second on.
  first_row_ = LINES < ROWS ? 1 : 0;
  top_ = LINES < ROWS ? -1 : (LINES - ROWS) / 2;
  left_ = COLS < COLS_PC ? 0 : (COLS - COLS_PC) / 2;
  // Where the screen's last cell is the terminal's, a terminal with
  // automatic margins and no delayed wrap scrolls when it is written;
  // ncurses knows how to avoid that.
  wrap_risk_ = top_ + ROWS == LINES && left_ + COLS_PC == COLS && tigetflag("am") > 0 && tigetflag("xenl") <= 0;
}

void TerminalRenderer::repaint(uint64_t now) {
  valid_ = false;
  erase();
  clearok(curscr, TRUE);
  if (too_small_) {
    show_size_notice();
    return;
  }
  draw_frame(now);
}

void TerminalRenderer::show_size_notice() {
  char line1[64], line2[64];
  std::snprintf(line1, sizeof line1, "The terminal is %d x %d.", COLS, LINES);
  std::snprintf(line2, sizeof line2, "Enlarge it to at least %d x %d.", COLS_PC, LEAST_ROWS);
  const char* line3 = "Keys are ignored until then, except Alt-X.";
  attrset(A_NORMAL);
  mvaddnstr(0, 0, line1, COLS);
  if (LINES > 1) mvaddnstr(1, 0, line2, COLS);
  if (LINES > 2) mvaddnstr(2, 0, line3, COLS);
  curs_set(0);
  cursor_row_ = cursor_col_ = -1;
  wnoutrefresh(stdscr);
  doupdate();
  resend_cursor(false);
}

void TerminalRenderer::resend_cursor(bool visible) {
  if (!direct_) return;
  writer_.cursor_only(visible);
  write_all(fileno(out_), writer_.bytes());
}

bool TerminalRenderer::changed() const {
  const ConsoleState& c = console();
  if (!valid_ || c.cursor_row != cursor_row_ || c.cursor_col != cursor_col_) return true;
  // The row found changed the last time is looked at first: while a line
  // streams into its window, or rows are held back, it mostly still is.
  const uint8_t* cells = shown_cells();
  if (rows_differ(cells + ROW_BYTES * changed_row_, last_ + ROW_BYTES * changed_row_)) return true;
  if (std::memcmp(cells, last_, sizeof last_) == 0) return false;
  for (int r = 0; r < ROWS; ++r)
    if (rows_differ(cells + ROW_BYTES * r, last_ + ROW_BYTES * r)) {
      changed_row_ = r;
      break;
    }
  return true;
}

void TerminalRenderer::put_cells(int row, int col, const uint8_t* cells, int count) {
  cchar_t run[COLS_PC];
  for (int k = 0; k < count; ++k) {
    uint8_t code = cells[2 * k], attribute = cells[2 * k + 1];
    unsigned key = code | attribute << 8;
    cchar_t& cc = cache_->cell[key];
    if (!(cache_->known[key / 64] & (1ull << (key % 64)))) {
      CellStyle s = cell_style(attribute, palette_);
      attr_t attrs = A_NORMAL;
      if (s.bold) attrs |= A_BOLD;
      if (s.blink) attrs |= A_BLINK;
      if (s.reverse) attrs |= A_REVERSE;
      if (s.underline) attrs |= A_UNDERLINE;
      const TerminalGlyph& g = glyphs_[s.invisible ? ' ' : code];
      if (g.line_drawing) attrs |= A_ALTCHARSET;
      wchar_t glyph[2] = {static_cast<wchar_t>(g.ch), L'\0'};
      setcchar(&cc, glyph, attrs, pair_number(s.fg, s.bg), nullptr);
      cache_->known[key / 64] |= 1ull << (key % 64);
    }
    run[k] = cc;
  }
  mvadd_wchnstr(row + top_, col + left_, run, count);
}

// Calls fn(row, col, cells, count) for each run of changed cells in the rows
// from first_row on. A row whose content on the terminal is not known (every
// row when valid is false, the rows marked in stale otherwise) is one run;
// rows marked in skip are left for a later frame; where maybe is given, a
// row not marked in it is known to be as the terminal shows it.
template <typename Fn>
static void for_changed_runs(const uint8_t* cells, const uint8_t* last, bool valid, int first_row,
                             const bool* stale, const bool* skip, const bool* maybe, Fn fn) {
  for (int row = first_row; row < ROWS; ++row) {
    if (skip && skip[row]) continue;
    const uint8_t* now_row = cells + ROW_BYTES * row;
    bool known = valid && !(stale && stale[row]);
    if (known && maybe && !maybe[row]) continue;
    CellMask changed = known ? differing_cells(now_row, last + ROW_BYTES * row) : every_cell();
    for_each_run(changed, [&](int col, int count) { fn(row, col, now_row + 2 * col, count); });
  }
}

namespace {

bool rows_equal(const uint8_t* a, int row_a, const uint8_t* b, int row_b) {
  return !rows_differ(a + ROW_BYTES * row_a, b + ROW_BYTES * row_b);
}

}  // namespace

// Rows that moved up since the last frame (a window scrolling) are moved on
// the terminal by scrolling a region, instead of being drawn again: shown
// is updated to what the terminal then holds, the rows moved are marked in
// differs (they are compared again) and the rows scrolled in are marked
// stale. A block starts at a row that moved unchanged and takes in the rows
// below it that are nearer to their moved row than to what the terminal
// shows in their place (the row that was still filling); rows left for a
// later frame take no part. differs: the rows that differ from what the
// terminal shows in their place, as the frame began.
void TerminalRenderer::scroll_moved_rows(const uint8_t* cells, bool* differs, bool* stale, const bool* deferred) {
  constexpr int MOVE_WORTH = 40;  // cells saved that pay for the scroll's bytes
  auto row_of = [](const uint8_t* screen, int row) { return screen + ROW_BYTES * row; };
  for (int row = first_row_; row < ROWS - 1;) {
    if (deferred[row] || !differs[row]) {
      ++row;
      continue;
    }
    int shift = 0, end = row;
    // Rows that differ mostly differ in their first cells: those are
    // compared here before the whole row is.
    const uint64_t first_cells = row_word(row_of(cells, row), 0);
    for (int k = 1; row + k < ROWS && !shift; ++k) {
      if (row_word(row_of(last_, row + k), 0) != first_cells || !rows_equal(cells, row, last_, row + k)) continue;
      int e = row;
      while (e + 1 + k < ROWS && !deferred[e + 1] &&
             (rows_equal(cells, e + 1, last_, e + 1 + k) ||
              cells_differing(row_of(cells, e + 1), row_of(last_, e + 1 + k)) <
                  cells_differing(row_of(cells, e + 1), row_of(last_, e + 1))))
        ++e;
      bool clear = true;
      for (int r = e + 1; r <= e + k; ++r) clear = clear && !deferred[r];
      if (!clear) continue;
      // Cells saved in the moved rows, less the rows scrolled in, which are
      // drawn whole.
      int saved = 0;
      for (int r = row; r <= e; ++r)
        saved += cells_differing(row_of(cells, r), row_of(last_, r)) - cells_differing(row_of(cells, r), row_of(last_, r + k));
      for (int r = e + 1; r <= e + k; ++r) saved -= COLS_PC - cells_differing(row_of(cells, r), row_of(last_, r));
      if (saved >= MOVE_WORTH) {
        shift = k;
        end = e;
      }
    }
    if (!shift) {
      ++row;
      continue;
    }
    int bottom = end + shift;
    writer_.scroll_up(row + top_, bottom + top_, shift);
    std::memmove(last_ + ROW_BYTES * row, last_ + ROW_BYTES * (row + shift), ROW_BYTES * (end - row + 1));
    for (int r = row; r <= end; ++r) differs[r] = true;
    for (int r = end + 1; r <= bottom; ++r) stale[r] = true;
    row = bottom + 1;
  }
}

// A cursor placed off the screen, or on a row the terminal does not show,
// hides it, as on the PC.
bool TerminalRenderer::cursor_shown() const {
  const ConsoleState& c = console();
  return c.cursor_row >= 1 + first_row_ && c.cursor_row <= ROWS && c.cursor_col >= 1 && c.cursor_col <= COLS_PC;
}

int TerminalRenderer::draw_through_ncurses() {
  int drawn = 0;
  for_changed_runs(shown_cells(), last_, valid_, first_row_, nullptr, nullptr, nullptr,
                   [&](int row, int col, const uint8_t* run, int count) {
                     put_cells(row, col, run, count);
                     drawn += count;
                   });
  const ConsoleState& c = console();
  bool visible = cursor_shown();
  curs_set(visible ? 1 : 0);
  if (visible) move(c.cursor_row - 1 + top_, c.cursor_col - 1 + left_);
  wnoutrefresh(stdscr);
  doupdate();
  resend_cursor(visible);
  return drawn;
}

int TerminalRenderer::draw_directly(bool& refused, uint64_t now) {
  const uint8_t* cells = shown_cells();
  constexpr int LAST = 2 * (ROWS * COLS_PC - 1);
  refused = wrap_risk_ && std::memcmp(cells + LAST, last_ + LAST, 2) != 0;
  if (refused) return 0;
  // Each row compared once with what the terminal shows; only the rows that
  // differ are looked at again.
  bool differs[ROWS];
  for (int r = 0; r < ROWS; ++r) differs[r] = !rows_equal(cells, r, last_, r);
  // A row that changed HOT_ROW_CHANGES times within HOT_ROW_WINDOW_US (a
  // window a line streams into, its counter, the combined window) is drawn
  // at most every HOT_ROW_GAP_US; any other row is drawn at once, so that a
  // byte on a quiet line shows in the next frame however busy the rest of
  // the screen. The rows that keep changing are drawn together, so that a
  // screen where only they change costs one frame a gap, not a frame every
  // FRAME_GAP_US carrying a few of them.
  bool hot_due = now >= hot_drawn_us_ + HOT_ROW_GAP_US;
  bool any_hot = false;  // a changed row counts as one that keeps changing
  bool deferred[ROWS] = {};
  for (int r = first_row_; r < ROWS; ++r) {
    if (!differs[r]) continue;
    RowChanges& h = row_changes_[r];
    // Since the last frame, drawn or not; a row drawn then was as shown.
    bool changed_again = seen_as_shown_[r] || !rows_equal(cells, r, seen_, r);
    bool hot = !changed_again;  // held back at the last frame, unchanged since
    if (changed_again) {
      uint64_t oldest = h.at[h.next];  // the change HOT_ROW_CHANGES - 1 before this one
      hot = oldest != 0 && now - oldest <= HOT_ROW_WINDOW_US;
      h.at[h.next] = now;
      h.next = (h.next + 1) % (HOT_ROW_CHANGES - 1);
    }
    deferred[r] = hot && !hot_due;
    any_hot = any_hot || hot;
  }
  if (hot_due && any_hot) hot_drawn_us_ = now;
  int drawn = 0;
  writer_.begin(LINES, COLS);
  bool stale[ROWS] = {};
  // A region scrolls whole terminal rows: only where they hold nothing but
  // the screen's, so that no blank beside it changes its colours.
  if (writer_.can_scroll() && COLS == COLS_PC) scroll_moved_rows(cells, differs, stale, deferred);
  for_changed_runs(cells, last_, true, first_row_, stale, deferred, differs,
                   [&](int row, int col, const uint8_t* run, int count) {
                     writer_.run(row + top_, col + left_, run, count);
                     drawn += count;
                   });
  const ConsoleState& c = console();
  // Nothing but held-back rows changed, and the cursor, if it moved, is on
  // one of them (it follows the byte just written there): the frame would
  // only move the cursor to a row the terminal does not show yet, so none
  // is sent.
  bool moved = c.cursor_row != cursor_row_ || c.cursor_col != cursor_col_;
  int cursor_row = c.cursor_row - 1;
  bool cursor_held = cursor_row >= 0 && cursor_row < ROWS && deferred[cursor_row];
  bool visible = cursor_shown();
  skipped_ = writer_.bytes().empty() && writer_.cursor_is(visible) && (!moved || cursor_held);
  if (!skipped_) {
    writer_.finish(visible, c.cursor_row - 1 + top_, c.cursor_col - 1 + left_);
    write_all(fileno(out_), writer_.bytes());
  }
  // What the terminal shows: the rows drawn as they are now (moved rows are
  // among them), the rows left for later as they were, which keep the
  // screen as seen now for their next frame.
  for (int r = 0; r < ROWS; ++r) {
    const uint8_t* now_row = cells + ROW_BYTES * r;
    seen_as_shown_[r] = !deferred[r];
    if (deferred[r]) {
      std::memcpy(seen_ + ROW_BYTES * r, now_row, ROW_BYTES);
      continue;
    }
    if (differs[r] || stale[r]) std::memcpy(last_ + ROW_BYTES * r, now_row, ROW_BYTES);
  }
  return drawn;
}

void TerminalRenderer::draw_frame(uint64_t now) {
  bool refused = true;
  bool direct = direct_ && valid_;
  skipped_ = false;
  if (direct) draw_directly(refused, now);
  if (refused) {
    if (direct_ && valid_) {
      // ncurses' screen is behind the direct frames: it redraws all.
      valid_ = false;
      erase();
      clearok(curscr, TRUE);
    }
    draw_through_ncurses();
    std::memcpy(last_, shown_cells(), sizeof last_);
    for (int r = 0; r < ROWS; ++r) {
      seen_as_shown_[r] = true;
      row_changes_[r] = RowChanges{};
    }
    hot_drawn_us_ = now;
  }
  // A frame served just after its grid point counts from that point, so
  // that a screen that keeps changing gets its frames every gap, not every
  // gap and a grid step. A frame not sent counts the same way: the next
  // look comes a gap later.
  uint64_t past_grid = now % BUSY_GRID_US;
  last_frame_us_ = past_grid < 1000 ? now - past_grid : now;
  if (skipped_) return;
  const ConsoleState& c = console();
  cursor_row_ = c.cursor_row;
  cursor_col_ = c.cursor_col;
  valid_ = true;
  ++frames_;
}

}  // namespace hosted
