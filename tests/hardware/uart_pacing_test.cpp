// Received and transmitted bytes keep the programmed line rate on the
// virtual clock, a late machine catches up in one interrupt, and a catch-up
// never delivers more than 10 ms of line time at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/uart.h"
#include "platform/interrupts.h"
#include "platform/io_ports.h"
#include "tests/support/serial_rig.h"
#include "tests/support/uart_test_driver.h"

using namespace hosted;
using testing_support::rig_uart;
using testing_support::run_for;
using testing_support::scripted_line;
using testing_support::test_port;

namespace {

constexpr uint16_t B = 0x3F8;

// A rig UART programmed for polling: no interrupts enabled, 8N1.
void polled_port(uint8_t divisor) {
  testing_support::serial_rig({{B, 4}});
  outp(B + 3, 0x80);
  outp(B, divisor);
  outp(B + 1, 0);
  outp(B + 3, 0x03);
}

void start_port(uint16_t divisor) {
  testing_support::serial_rig({{B, 4}});
  testing_support::test_port_start(0, B, 4, divisor);
}

TEST(UartPacing, OneSecondCarriesTheLineRateBothWays) {
  const struct { uint16_t divisor; uint8_t lcr; uint64_t per_second; } cases[] = {
      {96, 0x03, 120},     // 1200 8N1
      {1, 0x03, 11520},    // 115200 8N1
      {12, 0x1B, 872},     // 9600 8E1: 11 bits
      {1, 0x07, 10472},    // 115200 8N2: 11 bits
      {1, 0x04, 15360},    // 115200 5N1.5: 7.5 bits
  };
  for (const auto& c : cases) {
    testing_support::serial_rig({{B, 4}});
    testing_support::test_port_start(0, B, 4, c.divisor, c.lcr);
    std::string lots(20000, 'r');
    scripted_line(0).push_rx(lots);
    testing_support::test_port_send(0, std::string(20000, 't'));
    for (int ms = 0; ms < 1000; ++ms) {
      run_for(1000);
      testing_support::test_port_drain(0);
    }
    EXPECT_NEAR(static_cast<double>(test_port(0).rx_total), c.per_second, 1) << "divisor " << c.divisor;
    EXPECT_NEAR(static_cast<double>(scripted_line(0).tx.size()), c.per_second, 1) << "divisor " << c.divisor;
    EXPECT_EQ(test_port(0).rx_dropped, 0u);
  }
}

TEST(UartPacing, TransmitEmptyComesOneCharacterTimeAfterEachWrite) {
  polled_port(96);  // 1200 8N1: 8333.3 us
  uint64_t t0 = now_us();
  for (int i = 0; i < 12; ++i) {
    outp(B, static_cast<uint8_t>('0' + i));
    uint64_t written = now_us();
    while (!(inp(B + 5) & LSR_THRE)) advance_clock(1);
    uint64_t took = now_us() - written;
    EXPECT_GE(took, 8333u);
    EXPECT_LE(took, 8334u);
  }
  EXPECT_NEAR(static_cast<double>(now_us() - t0), 12 * 8333.33, 1.0);
}

// Bytes flowing at 115200 while the machine is away for a while. After a
// stall longer than the catch-up limit the run starts again from now.
struct Stall {
  uint64_t us;
  size_t at_once_min, at_once_max;
};

TEST(UartPacing, AfterAStallTheBytesThatFellDueComeInOneInterruptUpToTenMs) {
  for (const Stall& s : {Stall{5000, 56, 59}, Stall{9000, 102, 105}, Stall{50000, 0, 0}}) {
    start_port(1);
    scripted_line(0).push_rx(std::string(5000, 'x'));
    run_for(20000);
    testing_support::test_port_drain(0);
    disable();
    run_for(s.us);
    test_port(0).record_bursts = true;
    uint64_t ints = test_port(0).interrupts, got = test_port(0).rx_total;
    enable();
    EXPECT_LE(test_port(0).interrupts - ints, 1u) << s.us;
    size_t at_once = test_port(0).rx_total - got;
    EXPECT_GE(at_once, s.at_once_min) << s.us;
    EXPECT_LE(at_once, s.at_once_max) << s.us;
    // Afterwards the line goes on at its rate: about 11.5 bytes a ms.
    uint64_t before = test_port(0).rx_total;
    run_for(100000);
    EXPECT_NEAR(static_cast<double>(test_port(0).rx_total - before), 1152, 2);
    size_t biggest = *std::max_element(test_port(0).rx_per_interrupt.begin(), test_port(0).rx_per_interrupt.end());
    EXPECT_LE(biggest, 116u) << "never more than 10 ms of line time at once";
  }
}

// Above 115200 the divisor stays 1 and the fast rate paces the line. A
// machine that is late delivers the bytes that fell due in bursts of at
// most 10 ms at 115200, a round apart, so a 128-byte queue never overflows.
TEST(UartPacing, AFastRateCarriesItsRateInBurstsTheDriversQueueHolds) {
  for (uint32_t rate : {230400u, 921600u, 3000000u}) {
    SCOPED_TRACE(rate);
    start_port(1);
    ASSERT_EQ(rig_uart(0).set_fast_rate(rate), "");
    scripted_line(0).push_rx(std::string(400000, 'f'));
    testing_support::test_port_send(0, std::string(400000, 't'));
    test_port(0).record_bursts = true;
    // The foreground drains at every round, as the monitor's loop does.
    for (int step = 0; step < 10000; ++step) {
      run_for(100, 100);
      testing_support::test_port_drain(0);
      if (step == 5000) {
        // Away for 9 ms, the driver included.
        disable();
        run_for(9000);
        enable();
        testing_support::test_port_drain(0);
        step += 90;
      }
    }
    EXPECT_NEAR(static_cast<double>(test_port(0).rx_total), rate / 10.0, rate / 2000.0);
    EXPECT_NEAR(static_cast<double>(scripted_line(0).tx.size()), rate / 10.0, rate / 2000.0);
    EXPECT_EQ(test_port(0).rx_dropped, 0u);
    size_t biggest = *std::max_element(test_port(0).rx_per_interrupt.begin(), test_port(0).rx_per_interrupt.end());
    EXPECT_LE(biggest, BURST_LIMIT);
  }
}

// A fast line that fell behind comes in bursts of 32 bytes, a window
// apart. A program that goes idle has drained its queue, so the next burst
// comes at once; not when the program went idle with a byte still unread,
// which would put two bursts into one interrupt.
TEST(UartPacing, AFastLinesNextBurstComesAtOnceWhenTheProgramGoesIdle) {
  start_port(1);
  ASSERT_EQ(rig_uart(0).set_fast_rate(921600), "");
  scripted_line(0).push_rx(std::string(2000, 'f'));
  run_for(3000, 3000);  // 3 ms of line time fell due at once
  EXPECT_EQ(test_port(0).rx_total, 32u);
  testing_support::test_port_drain(0);
  run_for(100, 100);  // within the burst's window
  EXPECT_EQ(test_port(0).rx_total, 32u);
  uint64_t t = now_us();
  cpu_idle();
  EXPECT_EQ(test_port(0).rx_total, 64u) << "the next burst when the program went idle";
  EXPECT_EQ(now_us(), t);
  testing_support::test_port_drain(0);

  // Idle with interrupts off and a byte in the receive register: the
  // program has not seen it, so nothing is released early.
  disable();
  run_for(300, 300);  // past the window
  inp(B + 5);  // the next burst's first byte is taken into the receive register
  cpu_idle();
  enable();
  EXPECT_EQ(test_port(0).rx_total, 96u);
  EXPECT_EQ(test_port(0).rx_in_last_interrupt, 32u);
}

TEST(UartPacing, AFastRateNeedsDivisorOneAndEndsAtTheNextDivisorWrite) {
  polled_port(2);
  EXPECT_NE(rig_uart(0).set_fast_rate(921600), "");
  EXPECT_EQ(rig_uart(0).settings().rate, 57600u);
  polled_port(1);
  EXPECT_EQ(rig_uart(0).set_fast_rate(921600), "");
  EXPECT_EQ(rig_uart(0).settings().rate, 921600u);
  outp(B + 3, 0x83);
  outp(B, 1);
  outp(B + 3, 0x03);
  EXPECT_EQ(rig_uart(0).settings().rate, 115200u);
}

TEST(UartPacing, ByteIsTakenOnlyIntoAnEmptyReceiveBuffer) {
  polled_port(1);
  scripted_line(0).push_rx("abc");
  run_for(5000);
  EXPECT_EQ(inp(B + 5), 0x61) << "no overrun while nobody reads";
  EXPECT_EQ(inp(B), 'a');
  EXPECT_EQ(inp(B), 'b');
  EXPECT_EQ(inp(B), 'c');
  EXPECT_EQ(inp(B + 5), 0x60);
}

// The first byte of a run is due on the 1 ms grid, so a lone byte shows at
// once; the bytes after it are taken in blocks on the 5 ms grid, all lines
// together, and the line still carries its full rate.
TEST(UartPacing, AStreamingRunIsTakenInBlocksOnTheCoarseGrid) {
  polled_port(1);  // 115200 8N1: 86.8 us a character
  run_for(1234, 1234);
  scripted_line(0).push_rx(std::string(3000, 's'));
  uint64_t first_due = rig_uart(0).next_due_us();
  EXPECT_EQ(first_due, 2000u) << "arrival + one character time, on the 1 ms grid";
  uint64_t got = 0;
  std::vector<uint64_t> dues;
  for (int round = 0; round < 40; ++round) {
    uint64_t due = rig_uart(0).next_due_us();
    ASSERT_NE(due, NEVER) << "round " << round << " got " << got << " lsr " << int(inp(B + 5));
    dues.push_back(due);
    advance_clock(due - now_us());
    while (inp(B + 5) & LSR_DR) {
      inp(B);
      ++got;
    }
  }
  for (size_t k = 1; k < dues.size(); ++k) EXPECT_EQ(dues[k] % STREAM_GRID_US, 0u) << "round " << k;
  // 40 rounds: the first byte at 2 ms, then 5 ms blocks up to 197 ms.
  EXPECT_NEAR(static_cast<double>(got), (now_us() - 1234) / 86.806, 2);
  EXPECT_EQ(inp(B + 5) & (LSR_OE | LSR_DR), 0);
}

// However the program's reads fall, a byte is never there before its time:
// by each moment exactly the bytes due by then have come, one character
// time apart from the first, whether the reads find them one by one or
// many at one reading of the clock.
TEST(UartPacing, EveryReadFindsExactlyTheBytesDueByThen) {
  polled_port(1);  // 115200 8N1
  scripted_line(0).push_rx(std::string(100, 'p'));
  for (int us = 0; us < 2000 && !(inp(B + 5) & LSR_DR); ++us) advance_clock(1);
  ASSERT_NE(inp(B + 5) & LSR_DR, 0) << "the first byte came";
  const uint64_t char_ns = rig_uart(0).char_time_ns();
  // When the first byte fell due: one character time before the next.
  const uint64_t first = rig_uart(0).state().rx_next_ns - char_ns;
  uint64_t got = 0;
  const uint64_t steps_us[] = {0, 13, 87, 1, 250, 3, 1000, 86, 87, 500, 2, 1999};
  for (uint64_t step : steps_us) {
    advance_clock(step);
    while (inp(B + 5) & LSR_DR) {
      inp(B);
      ++got;
    }
    uint64_t due = std::min<uint64_t>(100, (now_us() * 1000 - first) / char_ns + 1);
    EXPECT_EQ(got, due) << "at " << now_us() << " us";
  }
}

TEST(UartPacing, FirstByteOfARunArrivesOneCharacterTimeAfterIt) {
  polled_port(96);
  scripted_line(0).push_rx("q");
  advance_clock(8333);
  EXPECT_EQ(inp(B + 5) & LSR_DR, 0);
  advance_clock(1);
  EXPECT_EQ(inp(B + 5) & LSR_DR, LSR_DR);
}

// The pacing follows the line's settings as the driver changes them while a
// run is on the wire: the character time worked out for the old settings is
// not kept.
TEST(UartPacing, ARateOrFormatChangedDuringARunPacesTheBytesAfterIt) {
  const struct {
    const char* change;
    uint16_t divisor;  // written with the latch open; 0: left alone
    uint8_t lcr;
    uint32_t fast_rate;  // 0: none
    double per_100ms;
  } cases[] = {
      {"divisor 12 (9600 8N1)", 12, 0x03, 0, 96},
      {"format 8E2 (12 bits)", 0, 0x1F, 0, 960},
      {"format 5N1 (7 bits)", 0, 0x00, 0, 1645.7},
      {"fast rate 230400", 0, 0x03, 230400, 2304},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    polled_port(1);
    scripted_line(0).push_rx(std::string(20000, 'p'));
    auto take_for = [](uint64_t us) {
      uint64_t got = 0;
      for (uint64_t t = 0; t < us; t += 1000) {
        advance_clock(1000);
        while (inp(B + 5) & LSR_DR) {
          inp(B);
          ++got;
        }
      }
      return got;
    };
    EXPECT_NEAR(static_cast<double>(take_for(100000)), 1152, 2) << "115200 8N1 first";
    if (c.divisor) {
      outp(B + 3, 0x80);
      outp(B, static_cast<uint8_t>(c.divisor));
      outp(B + 1, static_cast<uint8_t>(c.divisor >> 8));
    }
    outp(B + 3, c.lcr);
    if (c.fast_rate) {
      ASSERT_EQ(rig_uart(0).set_fast_rate(c.fast_rate), "");
    }
    take_for(20000);  // the change takes a character or a burst to show
    EXPECT_NEAR(static_cast<double>(take_for(100000)), c.per_100ms, c.per_100ms / 100 + 2);
  }
}

// A program busy in its own loop passes delivery points without waiting in
// the idle wait. Bytes that the UART holds back until a time of its own (the
// next burst of a catch-up) still come by that time, not a poll round later:
// emptying the receive buffer asks for a round then.
TEST(UartPacing, ABusyProgramGetsTheNextBurstByItsDueTime) {
  start_port(1);
  ASSERT_EQ(rig_uart(0).set_fast_rate(921600), "");
  scripted_line(0).push_rx(std::string(40000, 'b'));
  run_for(20000, 100);
  testing_support::test_port_drain(0);
  disable();
  run_for(5000);  // away: a catch-up in bursts follows
  enable();
  constexpr uint64_t STEP_US = 5;
  uint64_t interrupts = test_port(0).interrupts;
  uint64_t last = now_us();
  uint64_t promised = rig_uart(0).next_due_us();
  int within_a_round = 0, seen = 0;
  for (int step = 0; step < 4000; ++step) {
    advance_clock(STEP_US);
    testing_support::test_port_drain(0);
    if (test_port(0).interrupts == interrupts) continue;
    ++seen;
    EXPECT_LE(now_us(), promised + STEP_US) << "interrupt " << seen << " after the one at " << last;
    if (promised + 100 < last + 1000) ++within_a_round;
    interrupts = test_port(0).interrupts;
    last = now_us();
    promised = rig_uart(0).next_due_us();
  }
  EXPECT_GT(seen, 10);
  EXPECT_GT(within_a_round, 0) << "some burst was due sooner than a poll round";
}

}  // namespace
