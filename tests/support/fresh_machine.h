// A fresh hosted machine for each test: virtual clock, virtual console,
// monitor tables zeroed as at program start.
#pragma once
#include <gtest/gtest.h>

namespace testing_support {

// Resets the machine and every table of the monitor, as a new process has them.
void fresh_machine();

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_machine(); }
};

}  // namespace testing_support
