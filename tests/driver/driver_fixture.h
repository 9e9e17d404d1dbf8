// A fresh machine with the monitor's defaults and the driver's saved vectors
// cleared, as at program start, for the driver's tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "monitor/port_rec.h"
#include "monitor/serial/port_control.h"
#include "tests/support/fresh_machine.h"

class DriverTest : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::memset(saved_vector, 0, sizeof saved_vector);
    set_defaults();
    port_count = 4;
    border1 = 0x31;
  }
  static std::string status(int setup) { return ports[setup].status_text; }
};
