// Bytes the renderer writes to the terminal for small changes of the
// screen (target for one cell: a few dozen, not a redraw), against a whole
// new screen, and the frames drawn while a cell changes every millisecond
// (at most one per 10 ms). Drives the renderer directly on a pseudo-terminal and counts
// what arrives on the master side.
//
//   bench_console_cell_bytes [TERM]     (default xterm-256color)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/smoke.h"
#include "terminal/console_state.h"
#include "pc/machine.h"
#include "terminal/terminal_renderer.h"

namespace {

std::atomic<size_t> received{0};
std::atomic<bool> stop{false};

void drain(int master) {
  char buf[8192];
  while (!stop) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) received += static_cast<size_t>(n);
    }
  }
}

void set_cell(int cell, uint8_t code, uint8_t attr) {
  uint8_t* v = hosted::console().video + 0x8000;
  v[2 * cell] = code;
  v[2 * cell + 1] = attr;
}

// Lets a frame fall due, runs a poll round, and returns the bytes it wrote.
size_t frame_bytes() {
  std::this_thread::sleep_for(std::chrono::microseconds(hosted::FRAME_GAP_US + 1000));
  size_t before = received;
  hosted::poll_round(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  return received - before;
}

}  // namespace

int main(int argc, char** argv) {
  take_smoke_flag(argc, argv);  // a run takes about a second anyway
  const char* term = argc > 1 ? argv[1] : "xterm-256color";
  setenv("TERM", term, 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("NO_COLOR");
  std::setlocale(LC_ALL, "");
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return 1;
  std::thread reader(drain, master);

  hosted::machine_reset(false);
  hosted::console().state = VideoState{3, ADAPTER_VGA};
  // A busy screen: text in several colours on every row.
  for (int cell = 0; cell < 2000; ++cell) set_cell(cell, static_cast<uint8_t>('A' + cell % 26), static_cast<uint8_t>(0x17 + (cell / 80) % 7));
  auto renderer = hosted::TerminalRenderer::open(slave, slave, false);
  if (!renderer) {
    std::printf("the terminal %s cannot be driven\n", term);
    return 1;
  }
  hosted::add_participant(renderer.get());
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the first frame is drawn on opening
  size_t start = received;

  set_cell(1000, 'x', 0x1F);
  size_t one_char = frame_bytes();
  set_cell(1000, 'x', 0x4E);
  size_t one_attr = frame_bytes();
  hosted::console().cursor_row = 10;
  hosted::console().cursor_col = 20;
  size_t cursor = frame_bytes();
  size_t nothing = frame_bytes();
  for (int cell = 0; cell < 2000; ++cell) set_cell(cell, static_cast<uint8_t>('a' + cell % 26), static_cast<uint8_t>(0x70 - (cell / 80) % 7));
  size_t whole = frame_bytes();

  // A cell changing every millisecond for a second, with a delivery point
  // after each change, as a busy program makes them.
  uint64_t frames_before = renderer->frames_drawn();
  size_t bytes_before = received;
  auto begin = std::chrono::steady_clock::now();
  for (int i = 0; std::chrono::steady_clock::now() - begin < std::chrono::seconds(1); ++i) {
    set_cell(1500, static_cast<uint8_t>('0' + i % 10), 0x1F);
    hosted::delivery_point();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  uint64_t busy_frames = renderer->frames_drawn() - frames_before;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  size_t busy_bytes = received - bytes_before;

  std::printf("TERM=%s, bytes written to the terminal:\n", term);
  std::printf("  start-up (modes, first frame): %zu\n", start);
  std::printf("  one cell, new character:       %zu\n", one_char);
  std::printf("  one cell, new attribute:       %zu\n", one_attr);
  std::printf("  cursor moved only:             %zu\n", cursor);
  std::printf("  nothing changed:               %zu\n", nothing);
  std::printf("  every cell changed:            %zu\n", whole);
  std::printf("one cell changing every ms for 1 s: %llu frames (at most 100), %zu bytes\n",
              static_cast<unsigned long long>(busy_frames), busy_bytes);
  renderer->close();
  hosted::remove_participant(renderer.get());
  stop = true;
  reader.join();
  // Every change drew something, and the busy second drew frames.
  return start > 0 && one_char > 0 && whole > 0 && busy_frames > 0 ? 0 : 1;
}
