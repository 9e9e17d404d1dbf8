// Four fast lines streaming while the whole program stops for a while (the
// process descheduled: no interrupt, no loop pass, the clock goes on). When
// the loop runs again the driver's 128-byte queues must not overflow: what
// fell due during the stop comes no faster than a loop that keeps up with
// the line drains it, and every byte arrives, in order. The same for the
// monitor's own loop, which waits whenever a whole pass found nothing: the
// bytes that fell due during a wait come in bursts, each as soon as the
// loop has drained the one before, so the machine wakes on its grid rather
// than once a burst, and no queue overflows.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "pc/machine.h"
#include "pc/uart.h"
#include "monitor/port_rec.h"
#include "monitor/serial/port_control.h"
#include "monitor/serial/port_service.h"
#include "platform/interrupts.h"
#include "tests/driver/driver_fixture.h"

namespace {

using testing_support::rig_uart;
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

// Port i's driver took every byte the line delivered (got of them taken from
// its queue so far, out_of_order of those not the next of the stream),
// without an overrun or a receive error.
void expect_every_byte_in_order(int i, size_t got, size_t out_of_order) {
  EXPECT_EQ(got + static_cast<size_t>(ports[i].rxq_ptr->count), ports[i].rx_count) << "bytes lost";
  EXPECT_EQ(ports[i].rx_error, 0);
  EXPECT_EQ(ports[i].lsr & hosted::LSR_OE, 0);
  EXPECT_EQ(out_of_order, 0u);
}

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
      expect_every_byte_in_order(i, got[i], out_of_order[i]);
      EXPECT_GE(got[i], line_ms * BYTES_PER_S / 1000 - 200);
    }
  }
}

// The monitor's loop on the virtual clock: a pass takes a byte from each
// port's queue and costs a microsecond; a pass that took nothing ends in
// cpu_idle(), whose wait lasts until the earliest time a UART asked for.
// Now and then the program is away: busy with something else for less
// than its queues hold, or stopped altogether (interrupts off too).
TEST_F(StallTest, ALoopThatWaitsWhenIdleTakesFourFastLinesWholeOnTheGrid) {
  struct Away {
    uint64_t at_us, for_us;
    bool interrupts_off;
  };
  const Away aways[] = {{100'000, 500, false}, {150'000, 5'000, true}, {200'000, 9'000, true}, {250'000, 3'000, true}};
  std::string feed(BYTES_PER_S, '\0');
  for (size_t n = 0; n < feed.size(); ++n) feed[n] = static_cast<char>(stream_byte(n));
  for (int i = 0; i < 4; ++i) scripted_line(i).push_rx(feed);
  size_t got[4] = {}, out_of_order[4] = {};
  int16_t fullest[4] = {};
  unsigned waits = 0;
  const uint64_t begin = hosted::now_us(), end = begin + 300'000;
  size_t next_away = 0;
  while (hosted::now_us() < end) {
    bool moved = false;
    for (int i = 0; i < 4; ++i) {
      fullest[i] = std::max(fullest[i], ports[i].rxq_ptr->count);
      int b = comrecv(i);
      if (b < 0) continue;
      moved = true;
      if (b != stream_byte(got[i])) ++out_of_order[i];
      ++got[i];
    }
    hosted::advance_clock(1);
    if (next_away < std::size(aways) && hosted::now_us() >= begin + aways[next_away].at_us) {
      const Away& a = aways[next_away++];
      if (a.interrupts_off) disable();
      run_for(a.for_us, a.interrupts_off ? 1000 : 50);
      if (a.interrupts_off) enable();
      continue;
    }
    if (moved) continue;
    cpu_idle();
    uint64_t due = hosted::NEVER;
    for (int i = 0; i < 4; ++i) due = std::min(due, rig_uart(i).next_due_us());
    uint64_t now = hosted::now_us();
    if (due > now && ports[0].rxq_ptr->count + ports[1].rxq_ptr->count + ports[2].rxq_ptr->count +
                             ports[3].rxq_ptr->count == 0) {
      ++waits;
      hosted::advance_clock(std::min(due, end) - now);
    }
  }
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    expect_every_byte_in_order(i, got[i], out_of_order[i]);
    EXPECT_LT(fullest[i], 128) << "the queue filled";
    // What has not come yet still waits on the wire.
    EXPECT_EQ(got[i] + static_cast<size_t>(ports[i].rxq_ptr->count) + rig_uart(i).state().wire.size(), feed.size());
    // The line's rate, but for the stops, the little that a stop left owed
    // (given back a part at a time) and the block still to come on the
    // stream grid.
    EXPECT_GE(got[i], (300 - 17 - 10 - 5) * BYTES_PER_S / 1000);
  }
  // On the stream grid, every 5 ms but for the stops, not once a burst
  // window (about every 231 us a line) nor once a millisecond.
  EXPECT_LE(waits, 300'000u / 4'000) << "waits in 300 ms";
  EXPECT_GE(waits, (300'000u - 17'000u) / 5'000) << "the loop did wait between blocks";
}

}  // namespace
