// Delivery points between clock readings look at nothing but the gate: a
// poll round asked for by a time the clock has already reached, or found
// due by a fresh reading of the clock (an access's), must still run at the
// very next delivery point, wherever the count of points stands.
#include <gtest/gtest.h>

#include <cstdint>

#include "hosted/machine.h"

using namespace hosted;

namespace {

class CountingParticipant : public Participant {
 public:
  int rounds = 0;
  void service(const pollfd*, size_t, uint64_t) override { ++rounds; }
};

// k delivery points after a round put the count of points anywhere in its
// cycle; the one point after the request must run the round.
TEST(DeliveryPoint, ARoundAskedForATimeReachedRunsAtTheNextPoint) {
  for (bool virtual_clock : {true, false}) {
    for (int k = 0; k < static_cast<int>(2 * POINTS_PER_READING); ++k) {
      machine_reset(virtual_clock);
      CountingParticipant p;
      add_participant(&p);
      poll_round(0);
      for (int i = 0; i < k; ++i) delivery_point();
      const int before = p.rounds;
      request_service_at(now_us());
      delivery_point();
      EXPECT_EQ(p.rounds, before + 1) << (virtual_clock ? "virtual" : "real") << " clock, after " << k << " points";
      remove_participant(&p);
    }
  }
  machine_reset(true);
}

// On the real clock: a round falls due while the program does no delivery
// point; the clock read afresh for an access finds it due, and the next
// point runs it.
TEST(DeliveryPoint, ARoundThatAFreshReadingFindsDueRunsAtTheNextPoint) {
  for (int k = 0; k < static_cast<int>(2 * POINTS_PER_READING); ++k) {
    machine_reset(false);
    CountingParticipant p;
    add_participant(&p);
    poll_round(0);
    for (int i = 0; i < k; ++i) delivery_point();
    const int before = p.rounds;
    // Past any next round (at most a millisecond after the last one).
    const uint64_t end = now_us() + 1500;
    while (now_us() < end) {
    }
    delivery_point();
    EXPECT_EQ(p.rounds, before + 1) << "after " << k << " points";
    remove_participant(&p);
  }
  machine_reset(true);
}

}  // namespace
