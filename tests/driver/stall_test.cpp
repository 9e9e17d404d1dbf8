// Four fast lines streaming while the whole program stops for a while (the
// process descheduled: no interrupt, no loop pass, the clock goes on). When
// the loop runs again the driver's 128-byte queues must not overflow: what
// fell due during the stop comes no faster than a loop that keeps up with
// the line drains it, and every byte arrives, in order.
#include <gtest/gtest.h>

#include <string>

#include "hosted/machine.h"
#include "hosted/serial/uart.h"
#include "monitor/port_rec.h"
#include "monitor/serial/port_control.h"
#include "monitor/serial/port_service.h"
#include "platform/interrupts.h"
#include "tests/driver/driver_fixture.h"

namespace {

using testing_support::run_for;
using testing_support::scripted_line;

constexpr int32_t RATE = 921600;
constexpr uint64_t BYTES_PER_S = RATE / 10;

class StallTest : public DriverTest {
 protected:
  void SetUp() override { start(); }
  void start() {
    rig({{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 5}, {0x2E8, 2}});
    for (int i = 0; i < 4; ++i) {
      ports[i].baud = RATE;
      ports[i].handshake = 'N';
      ASSERT_EQ(port_restart(i), 0) << status(i);
    }
  }
};

// The byte at position n of every line's stream.
uint8_t stream_byte(size_t n) { return static_cast<uint8_t>(n % 251); }

// A pass of the loop takes one byte from each port's queue and costs PASS_US
// of the clock: 10 us a pass drains 100,000 bytes a second a port, a twelfth
// more than a 921600 line carries.
constexpr uint64_t PASS_US = 10;

TEST_F(StallTest, AfterTheProgramStopsEveryByteOfFourFastLinesArrivesInOrder) {
  for (uint64_t stall_us : {5'000u, 9'000u, 20'000u, 50'000u, 200'000u}) {
    SCOPED_TRACE(stall_us);
    start();
    // A second of each line waits on the wire, more than the run below takes.
    std::string feed(BYTES_PER_S, '\0');
    for (size_t n = 0; n < feed.size(); ++n) feed[n] = static_cast<char>(stream_byte(n));
    for (int i = 0; i < 4; ++i) scripted_line(i).push_rx(feed);
    size_t got[4] = {};
    size_t out_of_order[4] = {};
    auto run_loop = [&](uint64_t us) {
      for (uint64_t t = 0; t < us; t += PASS_US) {
        for (int i = 0; i < 4; ++i) {
          int b = comrecv(i);
          if (b < 0) continue;
          if (b != stream_byte(got[i])) ++out_of_order[i];
          ++got[i];
        }
        hosted::advance_clock(PASS_US);
      }
    };
    run_loop(100'000);
    // The whole program stops; the clock goes on.
    disable();
    run_for(stall_us);
    enable();
    run_loop(300'000);
    // The line kept its rate before and after; a stop within the catch-up
    // limit is made up as well, a longer one is line time that passed.
    uint64_t line_ms = 400 + (stall_us < 10'000 ? stall_us / 1000 : 0);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i] + static_cast<size_t>(ports[i].rxq_ptr->count), ports[i].rx_count) << "bytes lost";
      EXPECT_EQ(ports[i].rx_error, 0);
      EXPECT_EQ(ports[i].lsr & hosted::LSR_OE, 0);
      EXPECT_EQ(out_of_order[i], 0u);
      EXPECT_GE(got[i], line_ms * BYTES_PER_S / 1000 - 200);
    }
  }
}

}  // namespace
