// Delivery points between clock readings look at nothing but the gate: a
// poll round asked for by a time the clock has already reached, or found
// due by a fresh reading of the clock (an access's), must still run at the
// very next delivery point, wherever the count of points stands.
#include <gtest/gtest.h>

#include <cstdint>

#include "pc/machine.h"
#include "tests/support/monotonic_clock.h"

using namespace hosted;

namespace {

using testing_support::monotonic_us;

class CountingParticipant : public Participant {
 public:
  int rounds = 0;
  void service(const pollfd*, size_t, uint64_t) override { ++rounds; }
};

// A fresh machine with p taking part, one round run, then k delivery points:
// the count of points anywhere in its cycle. The rounds p has had by then.
int rounds_after_points(CountingParticipant& p, bool virtual_clock, int k) {
  machine_reset(virtual_clock);
  add_participant(&p);
  poll_round(0);
  for (int i = 0; i < k; ++i) delivery_point();
  return p.rounds;
}

// k delivery points after a round put the count of points anywhere in its
// cycle; the one point after the request must run the round.
TEST(DeliveryPoint, ARoundAskedForATimeReachedRunsAtTheNextPoint) {
  for (bool virtual_clock : {true, false}) {
    for (int k = 0; k < static_cast<int>(2 * POINTS_WHEN_FAR); ++k) {
      CountingParticipant p;
      const int before = rounds_after_points(p, virtual_clock, k);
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
  for (int k = 0; k < static_cast<int>(2 * POINTS_WHEN_FAR); ++k) {
    CountingParticipant p;
    const int before = rounds_after_points(p, false, k);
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

// Far from the next round the clock is read at longer intervals of points;
// a round asked for meanwhile, nearer than that, brings the next reading
// back within the usual count: it runs within POINTS_PER_READING points of
// its time, not POINTS_WHEN_FAR. The wait reads the system clock itself, so
// nothing but the delivery points reads the machine's.
TEST(DeliveryPoint, ANearRoundAskedForWhileFarIsMetWithinTheUsualCount) {
  machine_reset(false);
  CountingParticipant p;
  add_participant(&p);
  poll_round(0);  // the next round is a millisecond away: far
  for (unsigned i = 0; i < POINTS_PER_READING; ++i) delivery_point();  // a reading, far from it
  const int before = p.rounds;
  request_service_at(monotonic_us() + 50);
  const uint64_t until = monotonic_us() + 80;
  while (monotonic_us() < until) {
  }
  unsigned points = 0;
  while (p.rounds == before && points < 4 * POINTS_WHEN_FAR) {
    delivery_point();
    ++points;
  }
  EXPECT_EQ(p.rounds, before + 1);
  EXPECT_LE(points, POINTS_PER_READING);
  remove_participant(&p);
  machine_reset(true);
}

}  // namespace
