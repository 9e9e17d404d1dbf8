// A machine with UARTs on scripted lines, the monitor's defaults and the
// driver's saved vectors cleared, as at program start, for the driver's tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "monitor/port_rec.h"
#include "monitor/serial/port_control.h"
#include "tests/support/serial_rig.h"

class DriverTest : public ::testing::Test {
 protected:
  // COM1 to COM3 as the monitor's defaults expect them; nothing at 0x2E8.
  void SetUp() override { rig({{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 5}}); }

  static void rig(std::initializer_list<testing_support::UartSpec> uarts) {
    testing_support::serial_rig(uarts);
    std::memset(saved_vector, 0, sizeof saved_vector);
    set_defaults();
    port_count = 4;
  }
  static std::string status(int setup) { return ports[setup].status_text; }
};
