// The framer on its own: live framing's gaps and the order packets leave
// in, with times given by the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/live_stream.h"
#include "service/packet_framer.h"

namespace {

using namespace hosted;

struct Out {
  int port;
  uint64_t time_us;
  std::string bytes;
  bool operator==(const Out&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Out& p) {
  return o << "COM" << p.port + 1 << " @" << p.time_us << " " << p.bytes;
}

void add(PacketFramer& f, int port, const std::string& bytes, uint64_t t) {
  f.add(port, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), t);
}

TEST(PacketFramer, TheGapIsThreeAndAHalfCharactersAtLeastOneMillisecond) {
  struct Case {
    uint32_t rate;
    unsigned bits;
    uint64_t gap_us;
  } cases[] = {
      {9600, 10, 3646},   // 8N1: 35 bits
      {9600, 12, 4375},   // 8E2
      {1200, 10, 29167},  // slow lines wait long
      {19200, 11, 2006},  // 8E1: 2005.2, never shorter
      {115200, 10, 1000}, // 304 us, held at 1 ms
      {0, 10, 1000},      // rate unknown
  };
  for (const Case& c : cases) EXPECT_EQ(frame_gap_for(c.rate, c.bits), c.gap_us) << c.rate << " " << c.bits;
}

TEST(PacketFramer, APacketEndsAtItsPortsGapOnTimeAndLeavesAfterThoseBegunBeforeIt) {
  std::vector<Out> out;
  PacketFramer f([&](const FramedPacket& p) { out.push_back({p.port, p.time_us, p.bytes}); });
  f.set_gap_us(0, 4000);
  f.set_gap_us(1, 1000);
  add(f, 0, "req", 0);
  add(f, 1, "a", 500);
  f.advance(1400);  // port 1 silent 900 us: still open
  add(f, 1, "b", 1400);
  f.advance(2400);  // port 1 silent 1000 us: ends, but waits for port 0's packet begun before
  EXPECT_TRUE(out.empty());
  add(f, 0, "uest", 3999);  // 3999 us after "req": port 0's packet goes on
  f.advance(7999);
  std::vector<Out> want = {{0, 0, "request"}, {1, 500, "ab"}};
  EXPECT_EQ(out, want);
  add(f, 1, "c", 200000);
  f.finish();
  want.push_back({1, 200000, "c"});
  EXPECT_EQ(out, want);
  EXPECT_EQ(f.held_bytes(), 0u);
}

TEST(PacketFramer, UnbrokenDataIsCutAtTheSpanAndAtTheLongestPacket) {
  std::vector<Out> out;
  PacketFramer f([&](const FramedPacket& p) { out.push_back({p.port, p.time_us, p.bytes}); });
  for (uint64_t t = 0; t <= 150000; t += 1000) add(f, 2, "x", t);
  f.finish();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].bytes.size(), 100u) << "0 to 99 ms";
  EXPECT_EQ(out[1].time_us, 100000u);

  out.clear();
  std::string big(PCAP_MAX_PACKET + 10, 'y');
  add(f, 3, big, 5);
  f.finish();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].bytes.size(), PCAP_MAX_PACKET);
  EXPECT_EQ(out[1].bytes.size(), 10u);
}

}  // namespace
