// The real terminal behind the console, as a participant of the machine: it
// shows the 80 x 25 cells of the screen buffer in use and the hardware cursor
// (frames at most every 10 ms and only after a change), and turns what is
// typed into PC key bytes on the console's key queue.
#pragma once
#include <poll.h>
#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "terminal/cell_style.h"
#include "terminal/frame_writer.h"
#include "terminal/key_decoder.h"
#include "pc/machine.h"
#include "terminal/terminal_glyphs.h"

struct screen;

namespace hosted {

struct CellCache;

// The least time between two frames. A screen that keeps changing (lines
// streaming into their windows) gets a frame every FRAME_GAP_US, so that a
// byte on a quiet line shows within one gap; the frames stay cheap, as the
// rows that keep changing are drawn less often (below) and windows that
// scroll are moved on the terminal, not drawn again.
constexpr uint64_t FRAME_GAP_US = 5000;
// A row found changed in HOT_ROW_CHANGES frames within HOT_ROW_WINDOW_US
// is drawn at most every HOT_ROW_GAP_US: a line streaming into its window
// changes it at nearly every frame, a line typed on or polled now and then
// far less often.
constexpr uint64_t HOT_ROW_GAP_US = 30000;
constexpr uint64_t HOT_ROW_WINDOW_US = 40000;
constexpr int HOT_ROW_CHANGES = 6;

class TerminalRenderer final : public Participant {
 public:
  // Takes over the terminal on in_fd and out_fd (raw mode, full screen).
  // Null when the terminal cannot be driven (unknown type, no cursor
  // addressing). no_colour: show no colours even where the terminal has them.
  static std::unique_ptr<TerminalRenderer> open(int in_fd, int out_fd, bool no_colour);
  ~TerminalRenderer() override;

  bool shows_colours() const { return palette_ != Palette::mono; }
  // Shows the last frame and gives the terminal back as it was; once.
  void close();
  // Frames drawn so far (for the benchmarks).
  uint64_t frames_drawn() const { return frames_; }

  void add_fds(std::vector<pollfd>& fds) override;
  void service(const pollfd* fds, size_t n, uint64_t now_us) override;
  uint64_t next_due_us() const override;

 private:
  TerminalRenderer() = default;
  bool start(int in_fd, int out_fd, bool no_colour);
  void setup_colours(bool no_colour);
  short pair_number(int fg, int bg) const;  // ANSI colours to their pair
  bool changed() const;
  void draw_frame(uint64_t now_us);
  // The changed runs through ncurses (a full redraw) or written directly;
  // both give the count of cells drawn.
  int draw_through_ncurses();
  int draw_directly(bool& refused, uint64_t now_us);
  // The cursor's visibility sent again after ncurses drew, whose idea of it
  // the direct frames leave behind.
  void resend_cursor(bool visible);
  // Hands ncurses the cells of one row from col on, count of them.
  void put_cells(int row, int col, const uint8_t* cells, int count);
  bool cursor_shown() const;
  void scroll_moved_rows(const uint8_t* cells, bool* differs, bool* stale, const bool* deferred);
  void show_size_notice();
  void take_size();
  void repaint(uint64_t now_us);
  void read_keys(const pollfd& fd, uint64_t now_us);
  void act_on_signals(uint64_t now_us);
  void suspend_and_resume();
  void lose_input();
  std::string exit_strings() const;

  int in_fd_ = -1;
  int out_fd_ = -1;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  ::screen* screen_ = nullptr;
  termios saved_{};
  Palette palette_ = Palette::mono;
  bool pair_zero_for_grey_ = false;  // eight colours and only 64 pairs

  KeyTable keys_;
  std::string pending_;  // bytes of a key that may still be arriving
  uint64_t key_deadline_ = NEVER;
  bool input_gone_ = false;
  int in_slot_ = -1;
  int wake_slot_ = -1;

  std::unique_ptr<CellCache> cache_;  // ncurses cells by code and attribute
  uint8_t last_[4000] = {};  // what the terminal shows
  // The screen as it was at the last frame: a row drawn then is the row
  // of last_ (seen_as_shown_), a row left for later is kept in seen_.
  uint8_t seen_[4000] = {};
  bool seen_as_shown_[25] = {};
  uint64_t hot_drawn_us_ = 0;  // the last frame that drew the rows that keep changing
  bool skipped_ = false;       // the latest frame had nothing to send
  // The times of a row's latest changes but one, oldest at next.
  struct RowChanges {
    uint64_t at[HOT_ROW_CHANGES - 1] = {};
    int next = 0;
  };
  RowChanges row_changes_[25];
  bool valid_ = false;  // last_ is what the terminal shows
  mutable int changed_row_ = 0;  // where changed() last found a change
  int cursor_row_ = -1;
  int cursor_col_ = -1;
  uint64_t last_frame_us_ = 0;
  uint64_t frames_ = 0;
  bool too_small_ = false;
  // Where the screen sits: screen row r on terminal row r + top_, column c
  // on column c + left_; rows before first_row_ are not shown.
  int top_ = 0;
  int left_ = 0;
  int first_row_ = 0;
  TerminalGlyph glyphs_[256];
  FrameWriter writer_;
  bool direct_ = false;     // frames after a full redraw are written directly
  bool wrap_risk_ = false;  // the bottom right cell would scroll the terminal
  bool closed_ = true;
};

}  // namespace hosted
