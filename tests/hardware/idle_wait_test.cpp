// cpu_idle() on the real clock: it sleeps until the next UART event instead
// of the whole cap, and sleeps the cap when nothing is due.
#include <gtest/gtest.h>

#include <memory>

#include "hosted/machine.h"
#include "hosted/serial/scripted_backend.h"
#include "hosted/serial/uart_board.h"
#include "platform/interrupts.h"
#include "platform/io_ports.h"

using namespace hosted;

namespace {

constexpr uint16_t B = 0x3F8;

class IdleWait : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_reset(false);
    install_uart(B, 4, std::make_unique<ScriptedBackend>());
    outp(B + 3, 0x80);
    outp(B, 96);  // 1200 baud: 8.3 ms a character
    outp(B + 3, 0x03);
    for (int i = 0; i < 3; ++i) cpu_idle();  // settle the line settings
  }
  void TearDown() override { remove_all_uarts(); }
};

TEST_F(IdleWait, WakesForATransmissionThatCompletes) {
  outp(B, 'x');
  uint64_t t0 = now_us();
  while (!(inp(B + 5) & 0x20) && now_us() - t0 < 500000) cpu_idle();
  uint64_t took = now_us() - t0;
  EXPECT_GE(took, 8000u);
  EXPECT_LT(took, 50000u) << "woke for the event, not at the 100 ms cap";
}

TEST_F(IdleWait, WakesForAReceivedByteThatFallsDue) {
  static_cast<ScriptedBackend&>(uart_at(B)->backend()).push_rx("r");
  uint64_t t0 = now_us();
  while (!(inp(B + 5) & 0x01) && now_us() - t0 < 500000) cpu_idle();
  EXPECT_LT(now_us() - t0, 50000u);
}

TEST_F(IdleWait, SleepsTheCapWhenNothingIsDue) {
  uint64_t t0 = now_us();
  cpu_idle();
  uint64_t took = now_us() - t0;
  EXPECT_GE(took, 90000u);
  EXPECT_LT(took, 400000u);
}

}  // namespace
