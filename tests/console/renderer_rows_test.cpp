// Which rows a frame draws, on a renderer driven here frame by frame on a
// pseudo-terminal with the virtual clock: a row that keeps changing (a line
// streaming into its window) is drawn about every HOT_ROW_GAP_US once it
// counts as streaming, whether or not it was drawn at the frame before; a
// row that changes now and then shows in the next frame; and a streaming
// row that stops shows its last content.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal/console_state.h"
#include "pc/machine.h"
#include "terminal/terminal_renderer.h"

namespace {

using hosted::FRAME_GAP_US;

class RendererOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::setenv("TERM", "xterm", 1);
    hosted::machine_reset(true);
    renderer_ = hosted::TerminalRenderer::open(slave_, slave_, false);
    ASSERT_TRUE(renderer_);
    taken();
  }
  void TearDown() override {
    renderer_.reset();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  // Text written into the screen buffer in use at row, column 0.
  static void put_text(int row, const std::string& text) {
    uint8_t* cells = const_cast<uint8_t*>(hosted::shown_cells()) + 160 * row;
    for (size_t k = 0; k < text.size(); ++k) {
      cells[2 * k] = static_cast<uint8_t>(text[k]);
      cells[2 * k + 1] = 0x07;
    }
  }
  // One frame's time on: the bytes the terminal got in it.
  std::string frame() {
    hosted::advance_clock(FRAME_GAP_US);
    renderer_->service(nullptr, 0, hosted::now_us());
    return taken();
  }
  std::string taken() {
    std::string bytes;
    char buf[65536];
    for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
    return bytes;
  }

  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<hosted::TerminalRenderer> renderer_;
};

TEST_F(RendererOnPty, AStreamingRowIsDrawnEveryHotGapAndAQuietOneAtOnce) {
  constexpr int FRAMES = 120;  // 600 ms of a row changing in every frame
  int streaming_drawn = 0;
  // Each change is a letter in the first 20 cells of the row: a frame that
  // draws the row sends it 20 times.
  auto letters = [](int k, int n, char first = 'A') {
    return std::string(static_cast<size_t>(n), static_cast<char>(first + k % 26));
  };
  std::string bytes;
  for (int k = 0; k < FRAMES; ++k) {
    put_text(10, letters(k, 20));
    bool quiet = k % 20 == 7;
    if (quiet) put_text(3, letters(k / 20, 10, 'a'));
    bytes = frame();
    if (bytes.find(letters(k, 20)) != std::string::npos) ++streaming_drawn;
    if (quiet) {
      EXPECT_NE(bytes.find(letters(k / 20, 10, 'a')), std::string::npos) << k;
    }
  }
  // Drawn at once until it has changed in six frames, then every 30 ms
  // (every sixth frame): about 6 + 114 / 6 times, never in every frame.
  const int hot_frames = static_cast<int>(hosted::HOT_ROW_GAP_US / FRAME_GAP_US);
  EXPECT_LE(streaming_drawn, hosted::HOT_ROW_CHANGES + FRAMES / hot_frames + 2);
  EXPECT_GE(streaming_drawn, FRAMES / (hot_frames + 1));
  // Once it stops, its last content shows within the gap (it may have been
  // the last frame's).
  std::string after = bytes;
  for (int k = 0; k < hot_frames + 1; ++k) after += frame();
  EXPECT_NE(after.find(letters(FRAMES - 1, 20)), std::string::npos);
}

// Rows streaming from different moments are drawn in the same frames once
// both count as streaming, and a frame in which only they changed sends
// nothing at all: the terminal gets a write per gap, not one per frame.
TEST_F(RendererOnPty, StreamingRowsShareTheirFramesAndHeldFramesSendNothing) {
  constexpr int FRAMES = 120;
  auto letters = [](int k, char first) { return std::string(20, static_cast<char>(first + k % 26)); };
  int sent = 0, both = 0, one = 0;
  for (int k = 0; k < FRAMES; ++k) {
    put_text(10, letters(k, 'A'));
    if (k >= 3) put_text(15, letters(k, 'a'));
    std::string bytes = frame();
    if (k < 20) continue;  // both rows count as streaming by now
    if (!bytes.empty()) ++sent;
    bool first = bytes.find(letters(k, 'A')) != std::string::npos;
    bool second = bytes.find(letters(k, 'a')) != std::string::npos;
    if (first && second) ++both;
    else if (first || second) ++one;
  }
  const int hot_frames = static_cast<int>(hosted::HOT_ROW_GAP_US / FRAME_GAP_US);
  EXPECT_EQ(one, 0);
  EXPECT_GE(both, (FRAMES - 20) / (hot_frames + 1));
  EXPECT_EQ(sent, both);
  // The cursor moved to a quiet row while the rows stream is sent at once;
  // moved along a held row, it waits with the row.
  const std::string cup_quiet = "\x1b[5;4H";
  // Up to the next frame that draws the streaming rows: the one after it
  // holds them.
  for (int k = 0; k < hot_frames + 1; ++k) {
    put_text(10, letters(FRAMES + k, 'A'));
    if (!frame().empty()) break;
  }
  put_text(10, letters(FRAMES + 50, 'A'));
  hosted::console().cursor_row = 11;
  hosted::console().cursor_col = 6;
  EXPECT_EQ(frame(), "");
  put_text(10, letters(FRAMES + 51, 'A'));
  hosted::console().cursor_row = 5;
  hosted::console().cursor_col = 4;
  EXPECT_NE(frame().find(cup_quiet), std::string::npos);
}

}  // namespace
