// The capture sets of an unattended run on the virtual clock: a full disk
// stops the set, and a new set is tried a minute later, again and again
// while the disk stays full, until one runs and takes the bytes exactly.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <string>
#include <vector>

#include "service/command_line.h"
#include "pc/machine.h"
#include "monitor/capture.h"
#include "monitor/capture_sets.h"
#include "monitor/port_rec.h"
#include "tests/support/command_line_for_tests.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/capture_sets_on_disk.h"
#include "tests/support/line_peer.h"
#include "tests/support/small_disk.h"

namespace {

using namespace capture_tests;
using testing_support::capture_set_stamps;

class CaptureSets : public Capture {
 protected:
  void SetUp() override {
    Capture::SetUp();
    port_count = 2;
    hosted::command_line_for_tests().headless = true;
    hosted::command_line_for_tests().log_dir = "logs";
  }
  void TearDown() override {
    capture_sets_close();
    hosted::command_line_for_tests().headless = false;
    hosted::command_line_for_tests().log_dir.clear();
    Capture::TearDown();
  }
  // The main loop with the capture sets' step after every pass, as the
  // loop runs it.
  static void run_sets(uint64_t us) { run_loop(us, capture_sets_tick); }
  static bool set_running() { return ports[0].capture_on && ports[1].capture_on && ports[MERGED_CAPTURE].capture_on; }
  // Bytes on both lines until the set stops; the virtual time it stopped.
  static uint64_t fill_until_stopped(std::string& sent0) {
    for (int round = 0; round < 400 && set_running(); ++round) {
      std::string a(500, static_cast<char>('a' + round % 26));
      scripted_line(0).push_rx(a);
      scripted_line(1).push_rx(std::string(200, 'Z'));
      sent0 += a;
      for (int step = 0; step < 1000 && set_running(); ++step) run_sets(200);
    }
    return hosted::now_us();
  }
};

TEST_F(CaptureSets, AFullDiskIsTriedAgainEveryMinuteUntilASetRuns) {
  testing_support::SmallDisk disk(dir.file("logs"), "32k");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  testing::internal::CaptureStderr();
  capture_sets_start();
  ASSERT_TRUE(set_running());
  std::string sent0;
  uint64_t stopped = fill_until_stopped(sent0);
  EXPECT_FALSE(set_running()) << "the disk never filled";
  ASSERT_EQ(capture_set_stamps("logs").size(), 1u);
  // Quiet lines: nothing new for just under a minute.
  run_sets(stopped + 59500000 - hosted::now_us());
  EXPECT_EQ(capture_set_stamps("logs").size(), 1u) << "a new set before the minute was up";
  run_sets(stopped + 60500000 - hosted::now_us());
  EXPECT_EQ(capture_set_stamps("logs").size(), 2u) << "no new set a minute after the disk filled";
  // The disk is still full: the new set fails as soon as it is written to,
  // and the next try comes a minute after that.
  std::string lost;
  uint64_t stopped_again = fill_until_stopped(lost);
  EXPECT_FALSE(set_running());
  run_sets(stopped_again + 59500000 - hosted::now_us());
  EXPECT_EQ(capture_set_stamps("logs").size(), 2u);
  // Room again (the disk made larger): the next try runs and stays running.
  ASSERT_EQ(::mount("tmpfs", disk.path.c_str(), "tmpfs", MS_REMOUNT, "size=1m"), 0);
  run_sets(stopped_again + 60500000 - hosted::now_us());
  std::vector<std::string> stamps = capture_set_stamps("logs");
  ASSERT_EQ(stamps.size(), 3u);
  EXPECT_TRUE(set_running());
  scripted_line(0).push_rx("after the retry");
  scripted_line(1).push_rx("on COM2");
  run_sets(100000);
  run_sets(120000000);  // two more minutes: no needless new sets
  EXPECT_EQ(capture_set_stamps("logs").size(), 3u);
  capture_sets_close();
  std::string log = testing::internal::GetCapturedStderr();

  testing_support::CaptureSetFiles first = testing_support::read_capture_set("logs", stamps[0]);
  ASSERT_FALSE(first.port[0].empty());
  EXPECT_EQ(sent0.compare(0, first.port[0].size(), std::string(first.port[0].begin(), first.port[0].end())), 0);
  EXPECT_EQ(first.merged.size(), first.tags.size());
  testing_support::CaptureSetFiles last = testing_support::read_capture_set("logs", stamps[2]);
  EXPECT_EQ(std::string(last.port[0].begin(), last.port[0].end()), "after the retry");
  EXPECT_EQ(std::string(last.port[1].begin(), last.port[1].end()), "on COM2");
  std::vector<uint8_t> split[4];
  ASSERT_TRUE(testing_support::split_merged(last.merged, last.tags, split));
  EXPECT_EQ(std::string(split[0].begin(), split[0].end()), "after the retry");
  EXPECT_EQ(std::string(split[1].begin(), split[1].end()), "on COM2");
  // Each stop was told, with the reason, and each time a minute's wait.
  size_t waits = 0;
  for (size_t at = 0; (at = log.find("capture: a new set in a minute", at)) != std::string::npos; ++at) ++waits;
  EXPECT_EQ(waits, 2u) << log;
  size_t told = log.find("ALL: capture stopped: logs/ALL-" + stamps[0] + ".TXT (");
  ASSERT_NE(told, std::string::npos) << log;
  EXPECT_NE(log.substr(told, log.find('\n', told) - told).find("disk full)"), std::string::npos) << log;
}

}  // namespace
