// Every captured byte carries the time its line read it, through the
// service routine and the receive queue: a flow byte the routine keeps, or
// bytes a full queue drops, take their own times with them and move no
// other byte's. On the virtual clock, so the times are exact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/capture.h"
#include "monitor/port_rec.h"
#include "monitor/serial/uart_registers.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/time_file_reader.h"

namespace {

using namespace capture_tests;

// The virtual machine's calendar starts at 2026-01-01 00:00:00 UTC.
constexpr uint64_t EPOCH_US = 1767225600ull * 1000000;

// Records as (offset, ms after the clock's start).
std::vector<std::pair<uint64_t, uint64_t>> records_of(const std::string& name) {
  testing_support::TimeFileText t;
  std::string why;
  EXPECT_TRUE(testing_support::read_time_file(name, t, &why)) << why;
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const auto& r : t.records) out.emplace_back(r.offset, (r.micros - EPOCH_US) / 1000);
  return out;
}

// Lets the machine run (the service routine takes what falls due) without
// the main loop taking anything from the receive queue, until `at_ms`.
void machine_until_ms(uint64_t at_ms) {
  uint64_t now = hosted::now_us();
  if (at_ms * 1000 > now) testing_support::run_for(at_ms * 1000 - now, 200);
}

using Recs = std::vector<std::pair<uint64_t, uint64_t>>;

TEST_F(Capture, AFlowByteTheRoutineKeepsMovesNoOtherBytesTime) {
  ports[0].handshake = 'X';
  ASSERT_EQ(capture_start(0, "P.TXT", true), FILE_OK);
  ASSERT_EQ(capture_start(MERGED_CAPTURE, "M.TXT", true), FILE_OK);
  // "A" read at 10 ms, the peer's XON at 20 ms, "B" at 30 ms; all three
  // reach the routine before the loop takes "A".
  machine_until_ms(10);
  scripted_line(0).push_rx("A");
  machine_until_ms(20);
  scripted_line(0).push_rx(std::string(1, XON));
  machine_until_ms(30);
  scripted_line(0).push_rx("B");
  machine_until_ms(40);
  ASSERT_EQ(ports[0].rxq_ptr->count, 2);
  run_loop(10'000);
  close_all_captures();
  EXPECT_EQ(file_text("P.TXT"), "AB");
  EXPECT_EQ(records_of("P.TIM"), (Recs{{0, 10}, {1, 30}}));
  EXPECT_EQ(records_of("M.TIM"), (Recs{{0, 10}, {1, 30}}));
}

TEST_F(Capture, BytesAFullQueueDropsMoveNoOtherBytesTime) {
  ASSERT_EQ(capture_start(1, "P.TXT", true), FILE_OK);
  // 128 bytes read at 10 ms fill the receive queue; "x" read at 30 ms finds
  // it full and is dropped; "y" at 60 ms, once the loop has drained it.
  const int room = ports[1].rxq_ptr->size;
  machine_until_ms(10);
  scripted_line(1).push_rx(std::string(static_cast<size_t>(room), 'a'));
  machine_until_ms(30);
  scripted_line(1).push_rx("x");
  machine_until_ms(40);
  ASSERT_EQ(ports[1].rxq_ptr->count, room);
  ASSERT_EQ(ports[1].rx_error, 1);
  run_loop(10'000);
  machine_until_ms(60);
  scripted_line(1).push_rx("y");
  run_loop(10'000);
  close_all_captures();
  EXPECT_EQ(file_text("P.TXT"), std::string(static_cast<size_t>(room), 'a') + "y");
  // Every "a" keeps 10 ms (no record until "y"), and "y" its own 60 ms.
  EXPECT_EQ(records_of("P.TIM"), (Recs{{0, 10}, {static_cast<uint64_t>(room), 60}}));
}

}  // namespace
