// The wire's ring against a plain queue: entries come out in the order they
// went in through every growth of the ring, whatever the wrap point, and a
// ring appended to another keeps both orders.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "pc/wire_ring.h"

using hosted::WireRing;

namespace {

// Puts `put` entries, takes `take`, in rounds, so that each growth finds
// the oldest entry somewhere else in the ring.
TEST(WireRing, KeepsOrderThroughGrowthAtEveryWrapPoint) {
  for (size_t put : {1u, 7u, 300u, 1023u, 1025u, 5000u}) {
    for (size_t take : {0u, 1u, 299u, 1000u}) {
      WireRing ring;
      std::deque<uint16_t> model;
      uint16_t next = 0;
      for (int round = 0; round < 12; ++round) {
        for (size_t i = 0; i < put; ++i) {
          ring.push_back(next);
          model.push_back(next++);
        }
        for (size_t i = 0; i < take && !model.empty(); ++i) {
          ASSERT_EQ(ring.front(), model.front());
          ASSERT_EQ(ring.take(), model.front()) << "put " << put << " take " << take << " round " << round;
          model.pop_front();
        }
        ASSERT_EQ(ring.size(), model.size());
        ASSERT_EQ(ring.empty(), model.empty());
      }
      while (!model.empty()) {
        ASSERT_EQ(ring.take(), model.front());
        model.pop_front();
      }
      EXPECT_TRUE(ring.empty());
    }
  }
}

// A block of bytes put at once lands after what the ring held, through a
// growth of several doublings and across the wrap point.
TEST(WireRing, BytesPutAtOnceFollowWhatWasHeld) {
  for (size_t block : {0u, 1u, 600u, 5000u}) {
    WireRing ring;
    std::deque<uint16_t> model;
    for (uint16_t v = 0; v < 1000; ++v) {
      ring.push_back(static_cast<uint16_t>(0x400 | v));
      model.push_back(static_cast<uint16_t>(0x400 | v));
    }
    for (int i = 0; i < 900; ++i) {
      ring.take();
      model.pop_front();
    }
    std::vector<uint8_t> bytes(block);
    for (size_t i = 0; i < block; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    ring.put_bytes(bytes.data(), block);
    model.insert(model.end(), bytes.begin(), bytes.end());
    ASSERT_EQ(ring.size(), model.size()) << "block " << block;
    for (uint16_t want : model) ASSERT_EQ(ring.take(), want) << "block " << block;
    EXPECT_TRUE(ring.empty());
  }
}

TEST(WireRing, AppendKeepsBothOrdersAndClearEmpties) {
  WireRing a, b;
  for (uint16_t v = 0; v < 1500; ++v) a.push_back(v);
  for (int i = 0; i < 700; ++i) a.take();  // a's oldest entry is far from its first slot
  for (uint16_t v = 0; v < 2000; ++v) b.push_back(static_cast<uint16_t>(0x8000 | v));
  b.append(a);
  ASSERT_EQ(b.size(), 2800u);
  for (uint16_t v = 0; v < 2000; ++v) ASSERT_EQ(b.take(), 0x8000 | v);
  for (uint16_t v = 700; v < 1500; ++v) ASSERT_EQ(b.take(), v);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(a.size(), 800u) << "the appended ring is left as it was";
  a.clear();
  EXPECT_TRUE(a.empty());
  a.push_back(42);
  EXPECT_EQ(a.take(), 42);
}

}  // namespace
