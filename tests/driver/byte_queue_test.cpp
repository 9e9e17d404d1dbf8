// The byte queue between interrupt level and the foreground: emptiness,
// fullness, the reset to index 0 after draining, wrapping of both indexes,
// and arrival order kept across the wrap.
#include <gtest/gtest.h>

#include <vector>

#include "monitor/serial/byte_queue.h"

namespace {

// A queue over its own storage that feeds a running byte counter in and
// checks every byte taken comes out in arrival order.
struct QueueUnderTest {
  std::vector<uint8_t> storage;
  ByteQueue q;
  uint8_t next_in = 0;
  uint8_t next_out = 0;

  explicit QueueUnderTest(int16_t size) : storage(size, 0xEE), q{0, -1, -1, size, storage.data()} {}

  int put() {
    int stored = queue_put(q, next_in);
    if (stored) ++next_in;
    check_shape();
    return stored;
  }
  bool get() {
    uint8_t byte = 0xA5;
    bool taken = queue_get(q, byte);
    if (taken) {
      EXPECT_EQ(byte, next_out);
      ++next_out;
    } else {
      EXPECT_EQ(byte, 0xA5) << "a failed get must leave its out-parameter alone";
    }
    check_shape();
    return taken;
  }
  void check_shape() {
    ASSERT_GE(q.count, 0);
    ASSERT_LE(q.count, q.size);
    if (q.count == 0) {
      EXPECT_EQ(q.head, -1);
      EXPECT_EQ(q.tail, -1);
    } else {
      EXPECT_EQ(q.tail, (q.head + q.count - 1) % q.size);
    }
  }
};

// One step of a script: 'p' puts that must succeed, 'P' puts into a full
// queue, 'g' gets that must succeed, 'G' gets from an empty queue.
struct Step {
  char op;
  int times;
};

struct QueueCase {
  const char* name;
  int16_t size;
  std::vector<Step> script;
  int16_t count, head, tail;
};

const QueueCase queue_cases[] = {
    {"get from empty changes nothing", 128, {{'G', 3}}, 0, -1, -1},
    {"receive queue holds 128 and refuses the 129th", 128, {{'p', 128}, {'P', 5}}, 128, 0, 127},
    {"transmit queue holds 512 and refuses the 513th", 512, {{'p', 512}, {'P', 5}}, 512, 0, 511},
    {"drained queue is empty and restarts at index 0", 128, {{'p', 3}, {'g', 3}, {'G', 1}, {'p', 1}}, 1, 0, 0},
    {"drained mid-storage restarts at 0, not after the last byte", 128, {{'p', 70}, {'g', 70}, {'p', 2}}, 2, 0, 1},
    {"tail wraps from size-1 to 0", 128, {{'p', 128}, {'g', 1}, {'p', 1}}, 128, 1, 0},
    {"head wraps from size-1 to 0", 128, {{'p', 128}, {'g', 127}, {'p', 2}, {'g', 1}}, 2, 0, 1},
    {"full after a wrap still refuses", 128, {{'p', 128}, {'g', 10}, {'p', 10}, {'P', 1}}, 128, 10, 9},
};

TEST(ByteQueue, EdgeCases) {
  for (const QueueCase& c : queue_cases) {
    SCOPED_TRACE(c.name);
    QueueUnderTest t(c.size);
    for (const Step& s : c.script) {
      for (int i = 0; i < s.times; ++i) {
        std::vector<uint8_t> before = t.storage;
        ByteQueue shape = t.q;
        switch (s.op) {
          case 'p': ASSERT_EQ(t.put(), 1); break;
          case 'g': ASSERT_TRUE(t.get()); break;
          case 'P':
            ASSERT_EQ(t.put(), 0);
            EXPECT_EQ(t.storage, before);
            EXPECT_EQ(t.q.count, shape.count);
            EXPECT_EQ(t.q.head, shape.head);
            EXPECT_EQ(t.q.tail, shape.tail);
            break;
          case 'G':
            ASSERT_FALSE(t.get());
            EXPECT_EQ(t.q.head, shape.head);
            break;
        }
      }
    }
    EXPECT_EQ(t.q.count, c.count);
    EXPECT_EQ(t.q.head, c.head);
    EXPECT_EQ(t.q.tail, c.tail);
  }
}

TEST(ByteQueue, FullQueueAlternatingKeepsOrderAcrossWraps) {
  QueueUnderTest t(128);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(t.put(), 1);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(t.get());
    EXPECT_EQ(t.q.count, 127);
    ASSERT_EQ(t.put(), 1);
    EXPECT_EQ(t.q.count, 128);
  }
  while (t.get()) {
  }
  EXPECT_EQ(t.next_out, t.next_in);
}

}  // namespace
