// The console probe program.
#include "tests/support/console_probe.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "common/screen.h"
#include "pc/program_entry.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/process.h"

namespace testing_support {
namespace {

// Writes a fixed test picture straight into video memory, then loops, logging and obeying keys
// when there are any and idling otherwise. Each cell is a 16-bit word, attribute in the high byte
// and character in the low one, 80 to a row. With the environment variable set, the start function
// runs this loop as a hosted program and exits with its result, so it does not return to the test
// program.
void draw_probe_screen() {
  clear_rows(0, 25);
  for (int code = 0; code < 256; ++code) video_base[(code / 64) * 80 + code % 64] = static_cast<uint16_t>(0x0700 | code);
  for (int fg = 0; fg < 16; ++fg) video_base[5 * 80 + fg] = static_cast<uint16_t>(fg << 8 | ('A' + fg));
  for (int bg = 0; bg < 8; ++bg) video_base[6 * 80 + bg] = static_cast<uint16_t>((0x0F | bg << 4) << 8 | ('a' + bg));
  const uint8_t attrs[] = {0x8E, 0x70, 0x01, 0x00, 0x0F};
  for (int i = 0; i < 5; ++i) video_base[7 * 80 + i] = static_cast<uint16_t>(attrs[i] << 8 | "BRUIN"[i]);
  text_cursor(21, 41);
}

// Rows 9 to 20 move up one row, as a window scrolls, and row 20 gets a
// line of text in colours that change along it, numbered n.
void scroll_probe_rows(int n) {
  // Going from the top down, each row is read before it is overwritten.
  for (int row = 9; row < 20; ++row)
    for (int col = 0; col < 80; ++col) video_base[row * 80 + col] = video_base[(row + 1) * 80 + col];
  for (int col = 0; col < 80; ++col) {
    // The attribute cycles through 0x07, 0x17 and 0x27 with n, and every sixteenth column gets
    // 0x1E. The characters run from '0' to 'z', since 75 codes follow from '0'.
    uint16_t attr = static_cast<uint16_t>(col % 16 == 15 ? 0x1E : 0x07 + (n % 3) * 0x10);
    video_base[20 * 80 + col] = static_cast<uint16_t>(attr << 8 | ('0' + (n + col) % 75));
  }
}

int probe_main(int, char**) {
  VideoState vs = video_state();
  char line[64];
  std::snprintf(line, sizeof line, "mode %d adapter %d\n", vs.mode, vs.adapter);
  print_text(line);
  if (vs.mode > 3 && vs.mode != 7) {
    print_text("must be text mode");
    return 1;
  }
  select_screen_buffer(vs.adapter);
  draw_probe_screen();
  int logged = 0;
  int counter = 0;
  int scrolled = 0;
  bool busy = false;
  int ticks = 0;
  bool second_byte = false;
  while (true) {
    if (!key_waiting()) {
      if (busy) put_fmt(12 * 80, 0x07, "%d", ++ticks);
      cpu_idle();
      continue;
    }
    int key = read_key();
    // The log holds two rows of 26 entries, three columns each; entry 26, counted from 0, starts
    // the second row. A full log is cleared before the next byte is written.
    if (logged == 52) {
      clear_rows(22, 24);
      logged = 0;
    }
    put_fmt(static_cast<int16_t>(22 * 80 + (logged / 26) * 80 + (logged % 26) * 3), 0x07, "%02X", key);
    ++logged;
    // The byte after a 0 has been logged by now but must not act as a command: 0 followed by 'q'
    // does not quit.
    if (second_byte) {
      second_byte = false;
      continue;
    }
    switch (key) {
      case 0: second_byte = true; break;
      case 'q': return 0;
      case 'x': program_exit(5);
      case 'e': throw std::runtime_error("probe failure");
      case 'o': print_text("held line\n"); break;
      case 'z': clear_rows(22, 24); logged = 0; break;
      case 'c': put_fmt(24 * 80, 0x07, "%d", ++counter); break;
      case 'w': clear_rows(0, 8); text_cursor(26, 1); break;  // wipe, cursor off the screen
      case 'r': draw_probe_screen(); break;
      case 's': scroll_probe_rows(++scrolled); break;
      case 'b':
        // ticks is not reset, so a later start counts on from where it stopped.
        busy = !busy;
        if (!busy) put_fmt(13 * 80, 0x07, "stopped at %d", ticks);
        break;
      default: break;
    }
  }
}

}  // namespace

void start_console_probe_if_asked() {
  if (!std::getenv("CONSOLE_PROBE")) return;
  char name[] = "console_probe";
  char* argv[] = {name, nullptr};
  std::exit(hosted::run_hosted(1, argv, hosted::MachineKind::viewer, probe_main));
}

std::string probe_executable() {
  char buf[PATH_MAX];
  // readlink writes no terminating null, so the string is built from the returned length; a
  // failure gives an empty string.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace testing_support
