// Captures of the real monitor with real peers: two ports fed through their
// pseudo-terminals while both per-port captures and the merged capture run.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/capture_run.h"
#include "tests/support/line_peer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/term_session.h"

namespace {

using namespace testing_support;

TEST(CaptureWithPeers, EachFileHoldsWhatItsPeerSentAndTheMergedOneSplitsBack) {
  ScratchDir dir;
  TermOptions o = monitor_copy_in(dir.path(), 2, 115200, "NN");
  TermSession s(o);
  ASSERT_TRUE(s.wait_for_text("Alt-X Exit"));
  ASSERT_TRUE(open_all_captures(s, 2)) << s.screen_text();
  auto peer0_held = std::make_unique<LinePeer>(dir.file("COM1"));
  auto peer1_held = std::make_unique<LinePeer>(dir.file("COM2"));
  LinePeer& peer0 = *peer0_held;
  LinePeer& peer1 = *peer1_held;
  // Every byte value, line ends and end-of-file marks among them; both at
  // the line rate, so the monitor takes them interleaved.
  peer0.start_random(1, 11520, false);
  peer1.start_random(2, 11520, false);
  double end = monotonic_seconds() + 1.5;
  while (monotonic_seconds() < end) {
    peer0.step();
    peer1.step();
    s.pump(2);
  }
  peer0.stop_sending();
  peer1.stop_sending();
  ASSERT_TRUE(s.wait_until([&](const TermSession& t) {
    peer0.step();
    peer1.step();
    return shown_count(t, 2, 0) == static_cast<long>(peer0.sent().size()) &&
           shown_count(t, 2, 1) == static_cast<long>(peer1.sent().size());
  })) << s.screen_text();
  std::vector<uint8_t> sent0 = peer0.sent(), sent1 = peer1.sent();
  // The peers hang up, and then the user leaves.
  peer0_held.reset();
  peer1_held.reset();
  ASSERT_TRUE(s.wait_until([](const TermSession& t) {
    return t.row_cp437(10).substr(2, 2) == "  " && t.row_cp437(20).substr(2, 2) == "  ";
  })) << s.screen_text();
  s.send(keys::alt('x'));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);

  EXPECT_GT(sent0.size(), 10000u);
  EXPECT_EQ(read_bytes(dir.file("CAPMON1.TXT")), sent0);
  EXPECT_EQ(read_bytes(dir.file("CAPMON2.TXT")), sent1);
  std::vector<uint8_t> split[4];
  ASSERT_TRUE(split_merged(read_bytes(dir.file("CAPMRG.TXT")), read_bytes(dir.file("CAPMRG.MRG")), split));
  EXPECT_EQ(split[0], sent0);
  EXPECT_EQ(split[1], sent1);
  EXPECT_TRUE(split[2].empty() && split[3].empty());
}

}  // namespace
