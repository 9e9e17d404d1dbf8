// When received bytes came off the line: a read carries its own time, also
// for a burst that comes while the run before it still waits on the wire.
// Bytes read in a poll round arrived when its wait ended, however long the
// round took before.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/arrival_marks.h"
#include "pc/uart.h"
#include "pc/uart_board.h"
#include "platform/io_ports.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/serial_rig.h"

using namespace hosted;
using testing_support::rig_uart;
using testing_support::scripted_line;

namespace {

constexpr uint16_t B = 0x3F8;

// A rig UART at 115200 8N1, polled.
void polled_port() {
  testing_support::serial_rig({{B, 4}});
  outp(B + 3, 0x80);
  outp(B, 1);
  outp(B + 1, 0);
  outp(B + 3, 0x03);
}

// Reads bytes off the UART as a polling driver does until count have been
// read (or the clock has run a second); each byte's arrival as the UART
// tells it right after the byte was read.
std::vector<uint64_t> read_with_times(size_t count) {
  std::vector<uint64_t> times;
  for (int us = 0; times.size() < count && us < 1'000'000; ++us) {
    while ((inp(B + 5) & LSR_DR) && times.size() < count) {
      inp(B);
      times.push_back(rig_uart(0).arrival_ns(0));
    }
    advance_clock(1);
  }
  return times;
}

TEST(UartArrival, ABurstWhileTheWireHoldsTheRunBeforeItKeepsItsTime) {
  // The first burst at 1 ms, the second 6 ms later, while about 30 bytes
  // of the first still wait on the wire.
  polled_port();
  advance_clock(1000 - now_us());
  scripted_line(0).push_rx(std::string(100, 'a'));
  std::vector<uint64_t> times = read_with_times(30);
  ASSERT_EQ(times.size(), 30u);
  advance_clock(7000 - now_us());
  ASSERT_TRUE(rig_uart(0).state().rx_run) << "the first burst still waits on the wire";
  scripted_line(0).push_rx(std::string(100, 'b'));
  std::vector<uint64_t> rest = read_with_times(170);
  ASSERT_EQ(rest.size(), 170u);
  times.insert(times.end(), rest.begin(), rest.end());
  EXPECT_EQ(times[0], 1'000'000u);
  EXPECT_EQ(times[99], 1'000'000u) << "one read: one time";
  EXPECT_EQ(times[100], 7'000'000u);
  EXPECT_EQ(times[199], 7'000'000u);
}

// A device that streams before the driver has set the rate: its bytes wait
// on the wire and come at the rate the driver sets, from when it sets it,
// each with the time it was read.
TEST(UartArrival, BytesThatCameBeforeTheRateWasSetComeAtThatRate) {
  testing_support::serial_rig({{B, 4}});
  advance_clock(1000);
  scripted_line(0).push_rx("0123456789");
  advance_clock(5000);
  uint64_t set_us = now_us();
  outp(B + 3, 0x80);
  outp(B, 1);
  outp(B + 1, 0);
  outp(B + 3, 0x03);
  std::vector<uint64_t> times = read_with_times(10);
  ASSERT_EQ(times.size(), 10u);
  // Ten characters at 115200 take 0.87 ms; the first comes on the 1 ms grid.
  EXPECT_LE(now_us(), set_us + 3000);
  for (uint64_t t : times) EXPECT_EQ(t, 1'000'000u);
}

// A wire that holds many small reads (a fast peer, a driver that has not
// taken anything yet) keeps every read's time until its bytes are taken,
// however many more marks than the ring started with.
TEST(UartArrival, EveryReadOnAFullWireKeepsItsTime) {
  polled_port();
  const size_t reads = ArrivalMarks::KEPT * 4;
  for (size_t k = 0; k < reads; ++k) {
    advance_clock(10);
    scripted_line(0).push_rx("r");
  }
  std::vector<uint64_t> times = read_with_times(reads);
  ASSERT_EQ(times.size(), reads);
  for (size_t k = 0; k < reads; ++k) ASSERT_EQ(times[k], (k + 1) * 10'000) << "read " << k;
}

TEST(UartArrival, ReadsAfterTheWireRanDryAreNeverTakenForLateOnes) {
  // The run ended before the second burst: whatever the round, its bytes
  // arrived when read.
  polled_port();
  scripted_line(0).push_rx(std::string(10, 'a'));
  ASSERT_EQ(read_with_times(10).size(), 10u);
  EXPECT_FALSE(rig_uart(0).state().rx_run);
  advance_clock(20'000);
  uint64_t sent_ns = now_us() * 1000;
  scripted_line(0).push_rx(std::string(10, 'b'));
  std::vector<uint64_t> times = read_with_times(10);
  ASSERT_EQ(times.size(), 10u);
  EXPECT_EQ(times.front(), sent_ns);
  EXPECT_EQ(times.back(), sent_ns);
}

// A line that reads what came at its service, as a descriptor's backend does.
class ReadAtService : public LineBackend {
 public:
  std::string pending;
  void start() override {}
  void stop() override {}
  void add_fds(std::vector<pollfd>&) override {}
  void service(const pollfd*, size_t, uint64_t) override {
    if (sink_ && !pending.empty()) sink_->line_received(reinterpret_cast<const uint8_t*>(pending.data()), pending.size());
    pending.clear();
  }
  uint64_t next_due_us() const override { return NEVER; }
  void transmit(uint8_t) override {}
  void apply_settings(const LineSettings&) override {}
  void set_modem_outputs(bool, bool) override {}
  ModemInputs modem_inputs() const override { return {}; }
  std::string name() const override { return "read at service"; }
  std::string report() const override { return {}; }
};

// Served before the line in each poll round, and slow about it once.
struct SlowNeighbour : Participant {
  uint64_t takes_us = 0;
  void service(const pollfd*, size_t, uint64_t) override {
    advance_clock(takes_us);
    takes_us = 0;
  }
};

TEST(UartArrival, BytesReadInAPollRoundArrivedWhenItsWaitEnded) {
  testing_support::fresh_machine();
  auto owned = std::make_unique<ReadAtService>();
  ReadAtService& line = *owned;
  install_uart(B, 4, std::move(owned));
  outp(B + 3, 0x80);
  outp(B, 1);
  outp(B + 1, 0);
  outp(B + 3, 0x03);
  SlowNeighbour neighbour;  // added last: served first
  add_participant(&neighbour);
  advance_clock(10'000);
  uint64_t round_end_us = now_us();
  line.pending = "abc";
  neighbour.takes_us = 3000;
  poll_round(0);
  EXPECT_EQ(now_us(), round_end_us + 3000) << "the neighbour took its time";
  std::vector<uint64_t> times = read_with_times(3);
  remove_participant(&neighbour);
  ASSERT_EQ(times.size(), 3u);
  for (uint64_t t : times) EXPECT_EQ(t, round_end_us * 1000);
}

TEST(ArrivalMarksRing, SpreadsAMarkEvenlyAndForgetsWhatFellOutOfTheRing) {
  ArrivalMarks marks;
  marks.note(0, 5, 1000, 5000);
  marks.note(5, 1, 9000, 9000);
  marks.note(6, 0, 20000, 20000);  // nothing read: no mark
  const struct { uint64_t seq, ns; } lookups[] = {{0, 1000}, {1, 2000}, {4, 5000}, {5, 9000}, {6, 9000}};
  for (const auto& l : lookups) EXPECT_EQ(marks.time_of(l.seq), l.ns) << "byte " << l.seq;
  for (uint64_t k = 0; k < ArrivalMarks::KEPT - 1; ++k) marks.note(6 + k, 1, 10000 + k, 10000 + k);
  EXPECT_EQ(marks.time_of(4), 0u) << "the first mark fell out";
  EXPECT_EQ(marks.time_of(5), 9000u) << "the second is the oldest kept";
  EXPECT_EQ(marks.time_of(6 + ArrivalMarks::KEPT - 2), 10000u + ArrivalMarks::KEPT - 2);
}

// The look-up starts from the mark it found last time; whatever order bytes
// are asked in, and however far the ring has turned since, it finds what a
// search of every kept mark from the newest back finds.
TEST(ArrivalMarksRing, LookUpsInAnyOrderFindWhatAFullSearchFinds) {
  struct Noted {
    uint64_t first, begin, end;
    uint32_t n;
  };
  std::vector<Noted> noted;
  auto full_search = [&](uint64_t seq) -> uint64_t {
    size_t kept = std::min<size_t>(noted.size(), ArrivalMarks::KEPT);
    for (size_t k = noted.size(); k > noted.size() - kept; --k) {
      const Noted& m = noted[k - 1];
      if (m.first > seq) continue;
      uint64_t index = seq - m.first;
      if (index + 1 >= m.n) return m.end;
      return m.begin + (m.end - m.begin) * index / (m.n - 1);
    }
    return 0;
  };
  ArrivalMarks marks;
  uint64_t next = 0, t = 1000, asked = 0, rng = 12345;
  auto random = [&](uint64_t below) {
    rng = rng * 6364136223846793005ull + 1442695040888963407ull;
    return (rng >> 33) % below;
  };
  for (int round = 0; round < 3000; ++round) {
    // Now and then the ring turns right round between two look-ups.
    for (int notes = round % 500 == 499 ? 300 : 1; notes > 0; --notes) {
      uint32_t n = 1 + static_cast<uint32_t>(random(round % 7 == 0 ? 200 : 12));
      uint64_t begin = t, end = t + random(3) * 1000 * n;
      marks.note(next, n, begin, end);
      noted.push_back({next, begin, end, n});
      next += n;
      t = end + random(8000);
    }
    // Mostly the next bytes in order, as the program takes them; now and
    // then far back, past the oldest mark, or past the newest byte.
    for (int q = 0; q < 4; ++q) {
      uint64_t seq;
      switch (random(10)) {
        case 0: seq = random(next + 50); break;
        case 1: seq = next + random(5); break;
        default: seq = asked = std::min(next - 1, asked + random(40));
      }
      ASSERT_EQ(marks.time_of(seq), full_search(seq)) << "byte " << seq << " after mark " << noted.size();
    }
  }
}

}  // namespace
