// The monitor's tables at their defaults on a machine with the four usual
// UARTs on scripted lines, laid out and started, and keys fed to the form
// editor in a short notation.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "terminal/console_state.h"
#include "monitor/form_editor.h"
#include "monitor/layout.h"
#include "monitor/port_rec.h"
#include "monitor/serial/port_control.h"
#include "tests/support/serial_rig.h"

namespace settings_test {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::serial_rig_builtin();
    std::memset(saved_vector, 0, sizeof saved_vector);
    set_defaults();
    form_active = 0;
    port_pending = layout_pending = 0;
    capture_pending = -1;
    layout_windows(1);
  }
};

// Feeds keys to form_key. Plain characters are typed; <R> <L> <U> <D> are
// the arrows, <T> Tab, <S> Shift-Tab, <B> Backspace, <E> Esc, <N> Enter.
inline void form_keys(const std::string& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == '<' && i + 2 < keys.size() && keys[i + 2] == '>') {
      switch (keys[i + 1]) {
        case 'R': form_key(0, 0x4D); break;
        case 'L': form_key(0, 0x4B); break;
        case 'U': form_key(0, 0x48); break;
        case 'D': form_key(0, 0x50); break;
        case 'S': form_key(0, 0x0F); break;
        case 'T': form_key(9, 0); break;
        case 'B': form_key(8, 0); break;
        case 'E': form_key(27, 0); break;
        case 'N': form_key(13, 0); break;
      }
      i += 2;
    } else {
      form_key(static_cast<unsigned char>(keys[i]), 0);
    }
  }
}

inline std::string screen_text(int cell, int length) {
  return hosted::screen_row_text(cell / 80).substr(static_cast<size_t>(cell % 80), static_cast<size_t>(length));
}

}  // namespace settings_test
