// Fuzz target: arbitrary bytes as the monitor's configuration file, then the
// whole screen laid out and drawn, text in every window, and every form
// opened, edited a little and closed. Nothing may crash, no sanitizer may
// report, and nothing may be written outside the 2000 visible cells of the
// screen buffer: the rest of the 64 KB video memory must keep its pattern.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "common/screen.h"
#include "terminal/console_state.h"
#include "pc/machine.h"
#include "tests/support/scripted_backend.h"
#include "pc/uart_board.h"
#include "monitor/capture.h"
#include "monitor/config_file.h"
#include "monitor/form_editor.h"
#include "monitor/frame_texts.h"
#include "monitor/layout.h"
#include "monitor/status_rows.h"
#include "monitor/port_rec.h"
#include "monitor/serial/port_control.h"
#include "monitor/settings_forms.h"
#include "monitor/window_output.h"
#include "platform/console.h"

namespace {

constexpr uint8_t PATTERN = 0xA5;
constexpr size_t VISIBLE_AT = 0x8000;  // the colour segment in the video block
constexpr size_t VISIBLE_BYTES = 2000 * 2;

const std::string& config_file() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("tapline-fuzz-" + std::to_string(::getpid()) + ".CFG")).string();
  return path;
}

void fresh_monitor() {
  hosted::machine_reset(true);
  std::memset(ports, 0, sizeof ports);
  std::memset(fkeys, 0, sizeof fkeys);
  std::memset(saved_vector, 0, sizeof saved_vector);
  port_count = border1 = border2 = selected = help_page = 0;
  form_active = port_pending = layout_pending = 0;
  capture_pending = -1;
  select_screen_buffer(ADAPTER_VGA);
  const uint16_t bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  const int irqs[4] = {4, 3, 5, 2};
  for (int i = 0; i < 4; ++i) hosted::install_uart(bases[i], irqs[i], std::make_unique<hosted::ScriptedBackend>());
  std::memset(hosted::console().video, PATTERN, sizeof hosted::console().video);
}

void check_video_memory() {
  const uint8_t* video = hosted::console().video;
  for (size_t at = 0; at < sizeof hosted::console().video; ++at) {
    if (at >= VISIBLE_AT && at < VISIBLE_AT + VISIBLE_BYTES) continue;
    if (video[at] != PATTERN) {
      std::fprintf(stderr, "video memory written outside the screen at offset 0x%zx\n", at);
      __builtin_trap();
    }
  }
}

void keys(const char* typed) {
  for (const char* p = typed; *p; ++p) form_key(static_cast<unsigned char>(*p), 0);
}

void every_form() {
  for (int n = 1; n <= 10; ++n) {
    open_fkey_form(n);
    form_key(0, 0x4D);  // Right keeps the old text
    keys("x\t");
    form_key(0, 0x4D);
    keys("^M\r");
  }
  for (int s = 0; s < port_count; ++s) {
    selected = static_cast<int16_t>(s);
    open_port_form();
    form_key(0, 0x48);  // Up to the label
    keys("\x1b");
    open_port_form();
    keys("\r");  // restarts the port on the file's settings
  }
  for (int k = 0; k <= 4; ++k) {
    toggle_capture(k);
    keys("\x1b");
  }
  open_count_form();
  keys("\x1b");
  open_count_form();
  keys("\r");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fresh_monitor();
  std::FILE* f = std::fopen(config_file().c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  set_defaults();
  int r = load_config(config_file().c_str());
  layout_windows(static_cast<int16_t>(r));
  for (int w = 0; w <= port_count; ++w) window_put_text(w, 0x07, "text in every window [LF]");
  draw_help(0);
  draw_help(1);
  for (int s = 0; s < port_count; ++s) highlight_selected(static_cast<int16_t>(s));
  every_form();
  for (int w = 0; w <= port_count; ++w) window_put_text(w, 0x07, "and after the forms");
  for (int i = 0; i < port_count; ++i) port_stop(i);
  check_video_memory();
  return 0;
}
