// The clock a device reads during an I/O access: exact on the virtual clock;
// on the real clock the latest reading, read afresh at the 64th access after
// it; on a thread with a clock of its own, the real clock every time, with
// the machine's count of accesses left alone. A UART asks it only for an
// access whose answer passing time can change.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "pc/machine.h"
#include "pc/uart.h"
#include "platform/io_ports.h"
#include "tests/support/monotonic_clock.h"
#include "tests/support/serial_rig.h"

using namespace hosted;

namespace {

using testing_support::monotonic_us;

// Until the real clock has moved past t (a few microseconds at most).
void pass(uint64_t t) {
  const uint64_t deadline = monotonic_us() + 1'000'000;
  while (monotonic_us() <= t + 1 && monotonic_us() < deadline) {
  }
  ASSERT_GT(monotonic_us(), t + 1);
}

TEST(IoClock, VirtualClockIsExactAtEveryAccess) {
  machine_reset(true);
  for (uint64_t step : {0u, 1u, 7u, 1000u, 123457u}) {
    advance_clock(step);
    for (int k = 0; k < 200; ++k) ASSERT_EQ(io_time_us(), now_us()) << step << " access " << k;
  }
  machine_reset(false);
}

TEST(IoClock, RealClockIsReadAfreshAtThe64thAccess) {
  machine_reset(false);
  for (int round = 0; round < 3; ++round) {
    const uint64_t t0 = now_us();
    pass(t0);
    for (int k = 1; k < 64; ++k) ASSERT_EQ(io_time_us(), t0) << "access " << k;
    const uint64_t t1 = io_time_us();
    EXPECT_GT(t1, t0) << "the 64th access reads the clock";
    EXPECT_EQ(io_time_us(), t1) << "and the reading is kept";
  }
}

TEST(IoClock, AThreadWithItsOwnClockReadsItAndLeavesTheMachinesCount) {
  machine_reset(false);
  const uint64_t t0 = now_us();
  pass(t0);
  std::vector<uint64_t> seen;
  std::thread own([&seen] {
    use_own_clock_on_this_thread();
    for (int k = 0; k < 100; ++k) seen.push_back(io_time_us());
  });
  own.join();
  ASSERT_EQ(seen.size(), 100u);
  EXPECT_GT(seen.front(), t0);
  for (int k = 1; k < 64; ++k) ASSERT_EQ(io_time_us(), t0) << "access " << k;
  EXPECT_GT(io_time_us(), t0);
}

// A byte waits in the receive buffer and nothing is being sent: no time
// that passes changes what the identification, line status or modem status
// registers report, so reading them asks no clock. The data read that takes
// the next byte off the wire asks it, and so does a read while a character
// is going out.
TEST(IoClock, AUartAsksTheClockOnlyForAReadThatTimeCanChange) {
  constexpr uint16_t B = 0x3F8;
  testing_support::serial_rig({{B, 4}});
  outp(B + 3, 0x80);
  outp(B + 0, 1);
  outp(B + 1, 0);
  outp(B + 3, 0x03);
  outp(B + 1, IER_RDA);
  testing_support::scripted_line(0).push_rx("AB");
  testing_support::run_for(2000);
  const unsigned before = io_clock.accesses;
  for (int k = 0; k < 10; ++k) {
    ASSERT_EQ(inp(B + 2), IIR_RDA);
    ASSERT_TRUE(inp(B + 5) & LSR_DR);
    inp(B + 6);
  }
  EXPECT_EQ(io_clock.accesses, before) << "nothing timed: no clock asked";
  EXPECT_EQ(inp(B), 'A');
  EXPECT_EQ(io_clock.accesses, before + 1) << "taking the next byte asks the clock";
  EXPECT_EQ(inp(B), 'B');
  outp(B, 'x');
  const unsigned sending = io_clock.accesses;
  inp(B + 6);
  EXPECT_EQ(io_clock.accesses, sending + 1) << "a transmission to complete asks the clock";
  machine_reset(false);
}

}  // namespace
