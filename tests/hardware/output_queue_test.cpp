// The bounded output queue every descriptor line writes through.
#include "lines/output_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using hosted::OutputQueue;

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    r = fds[0];
    w = fds[1];
  }
  ~Pipe() {
    close(r);
    close(w);
  }
  std::vector<uint8_t> take(size_t most) {
    std::vector<uint8_t> got(most);
    ssize_t n = read(r, got.data(), most);
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return got;
  }
};

// A peer a little slower than the line: the queue never stays empty, so a
// queue that only gives memory back once drained would grow for ever. Every
// byte still arrives once and in order until the cap is reached, and the
// memory held never passes the cap.
TEST(OutputQueue, ASlowPeerNeverMakesItHoldMoreThanItsCap) {
  constexpr size_t cap = 64 * 1024;
  OutputQueue q(cap);
  Pipe p;
  fcntl(p.w, F_SETPIPE_SZ, 4096);
  uint8_t next_out = 0, next_in = 0;
  size_t peak = 0, received = 0;
  for (int round = 0; round < 4000; ++round) {
    uint8_t block[300];
    for (uint8_t& b : block) b = next_out++;
    size_t taken = q.put(block, sizeof block);
    if (taken < sizeof block) next_out = static_cast<uint8_t>(next_out - (sizeof block - taken));
    ASSERT_NE(q.write_to(p.w), OutputQueue::Flow::closed);
    for (uint8_t b : p.take(290)) {
      ASSERT_EQ(b, next_in) << "byte " << received;
      ++next_in;
      ++received;
    }
    peak = std::max(peak, q.held_memory());
    ASSERT_LE(q.pending(), cap);
  }
  EXPECT_LE(peak, cap);
  EXPECT_GT(q.dropped(), 0u);  // 4000 x 10 bytes more than the peer took, past the cap
  EXPECT_GT(received, 4000u * 250);
}

// Random puts and random partial reads across the ring's wrap: what comes
// out is what went in, in order, and a drained large ring is given back.
TEST(OutputQueue, KeepsOrderAcrossWrapsAndGivesMemoryBackWhenDrained) {
  std::mt19937 rng(7);
  OutputQueue q(256 * 1024);
  Pipe p;
  std::vector<uint8_t> sent, got;
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> block(rng() % 700);
    for (uint8_t& b : block) b = static_cast<uint8_t>(rng());
    ASSERT_EQ(q.put(block.data(), block.size()), block.size());
    sent.insert(sent.end(), block.begin(), block.end());
    ASSERT_NE(q.write_to(p.w), OutputQueue::Flow::closed);
    std::vector<uint8_t> part = p.take(rng() % 800);
    got.insert(got.end(), part.begin(), part.end());
  }
  while (!q.empty() || got.size() < sent.size()) {
    ASSERT_NE(q.write_to(p.w), OutputQueue::Flow::closed);
    std::vector<uint8_t> part = p.take(65536);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(q.dropped(), 0u);
  EXPECT_LE(q.held_memory(), 65536u);
}

TEST(OutputQueue, AClosedPeerIsReportedAsClosed) {
  OutputQueue q;
  Pipe p;
  close(p.r);
  p.r = open("/dev/null", O_RDONLY);
  signal(SIGPIPE, SIG_IGN);
  q.put(1);
  EXPECT_EQ(q.write_to(p.w), OutputQueue::Flow::closed);
  OutputQueue full(4);
  EXPECT_EQ(full.put(reinterpret_cast<const uint8_t*>("abcdef"), 6), 4u);
  EXPECT_EQ(full.dropped(), 2u);
  EXPECT_EQ(full.room(), 0u);
}

}  // namespace
