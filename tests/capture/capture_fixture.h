// The monitor's captures on a fresh machine with the usual four UARTs on
// scripted lines and the virtual clock, in a scratch directory of their own.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "service/command_line.h"
#include "terminal/console_state.h"
#include "pc/machine.h"
#include "monitor/capture.h"
#include "monitor/form_editor.h"
#include "monitor/layout.h"
#include "monitor/main_loop.h"
#include "monitor/port_rec.h"
#include "monitor/serial/port_control.h"
#include "tests/support/pc_keys.h"
#include "tests/support/command_line_for_tests.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/serial_rig.h"

namespace capture_tests {

using namespace testing_support::pc_keys;

using testing_support::read_bytes;
using testing_support::scripted_line;

inline std::string file_text(const std::string& name) {
  std::vector<uint8_t> b = read_bytes(name);
  return std::string(b.begin(), b.end());
}

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::serial_rig_builtin();
    std::memset(saved_vector, 0, sizeof saved_vector);
    old_dir = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    hosted::command_line_for_tests().times = true;
    set_defaults();
    for (int i = 0; i < 4; ++i) ports[i].baud = 115200;
    tag_fp = nullptr;
    form_active = 0;
    port_pending = layout_pending = 0;
    capture_pending = -1;
    layout_windows(1);
  }
  void TearDown() override {
    close_all_captures();
    for (int k = 0; k <= MERGED_CAPTURE; ++k) capture_forget_problem(k);
    hosted::command_line_for_tests().times = true;
    std::filesystem::current_path(old_dir);
  }
  // Keys, each read by a visit of port 0 as the main loop reads them.
  static void keys(const std::string& bytes) {
    hosted::push_keys(bytes);
    while (!hosted::console().keys.empty()) monitor_visit(0);
  }
  // The main loop for us microseconds of the virtual clock: every 200 us,
  // passes over the ports with the captures' end-of-pass step (and
  // after_pass, when given) until a pass moves nothing, as the loop runs
  // before it gives up the processor.
  static void run_loop(uint64_t us, void (*after_pass)() = nullptr) {
    for (uint64_t t = 0; t < us; t += 200) {
      testing_support::run_for(200, 200);
      for (bool busy = true; busy;) {
        busy = false;
        for (int i = 0; i < port_count; ++i) {
          monitor_visit(i);
          busy = busy || visit_busy;
        }
        capture_pass(!busy);
        if (after_pass) after_pass();
      }
    }
  }
  // Bytes from the peers of ports 0 and 1, then passes of the loop until
  // every byte has been taken.
  static void receive(const std::string& on0, const std::string& on1 = "") {
    scripted_line(0).push_rx(on0);
    scripted_line(1).push_rx(on1);
    for (int pass = 0; pass < 4000; ++pass) {
      testing_support::run_for(200, 200);
      for (int i = 0; i < port_count; ++i) monitor_visit(i);
    }
  }
  // Commits the name form of record k with the name it shows.
  static void commit_capture(int k) {
    toggle_capture(k);
    form_key(13, 0);
  }
  testing_support::ScratchDir dir;
  std::filesystem::path old_dir;
};

}  // namespace capture_tests
