// A monitor started on a fresh machine with no configuration file beside it.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "terminal/console_state.h"
#include "pc/machine.h"
#include "monitor/form_editor.h"
#include "monitor/main_loop.h"
#include "monitor/startup.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/scratch_dir.h"

namespace monitor_tests {

class MonitorTest : public testing_support::MachineTest {
 protected:
  // No form left open by an earlier test, as at program start.
  void SetUp() override {
    MachineTest::SetUp();
    form_active = field_count = current_field = edit_pos = cursor_moved = 0;
    port_pending = layout_pending = 0;
    capture_pending = -1;
  }

  // The start-up as the program runs it, with its own path in a fresh directory.
  void start() { monitor_startup(scratch_.file("TAPLINE.EXE").c_str()); }

  // Queues key bytes and visits port 0 once per key read.
  void keys(const std::string& bytes) {
    hosted::push_keys(bytes);
    while (!hosted::console().keys.empty()) monitor_visit(0);
  }

  // Runs the keys and returns the exit status the program ended with, or -1.
  int keys_until_exit(const std::string& bytes) {
    try {
      keys(bytes);
    } catch (const hosted::ProgramExit& e) {
      return e.status;
    }
    return -1;
  }

  testing_support::ScratchDir scratch_;
};

inline std::string row(int r) { return hosted::screen_row_text(r); }
inline uint8_t attr(int r, int c) { return hosted::screen_row_attr(r, c); }

}  // namespace monitor_tests
