// Times and order as they happened, on real lines: a device that streams
// before the monitor starts is read at once and each of its lines stamped
// when it came; a SIGKILL leaves captures that hold every byte taken a
// second before it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture_run.h"
#include "tests/support/capture_sets_on_disk.h"
#include "tests/support/headless_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/socat_pair.h"
#include "tests/support/time_file_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

uint64_t unix_micros() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// A device that writes a numbered line every 10 ms on its own thread, and
// keeps when each line went out (Unix microseconds) and where it starts.
class StreamingDevice {
 public:
  explicit StreamingDevice(const std::string& far) {
    fd_ = ::open(far.c_str(), O_WRONLY | O_NOCTTY);
    if (fd_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~StreamingDevice() {
    stop();
    if (fd_ >= 0) ::close(fd_);
  }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return fd_ >= 0; }
  struct Line {
    size_t offset;
    uint64_t sent_us;
  };
  std::vector<Line> lines() {
    std::lock_guard<std::mutex> g(m_);
    return lines_;
  }
  std::string sent() {
    std::lock_guard<std::mutex> g(m_);
    return sent_;
  }

 private:
  void run() {
    for (int n = 0; running_; ++n) {
      char text[32];
      int len = std::snprintf(text, sizeof text, "L%05d\n", n);
      uint64_t at = unix_micros();
      if (::write(fd_, text, static_cast<size_t>(len)) != len) break;
      {
        std::lock_guard<std::mutex> g(m_);
        lines_.push_back({sent_.size(), at});
        sent_.append(text, static_cast<size_t>(len));
      }
      usleep(10'000);
    }
  }
  int fd_ = -1;
  std::atomic<bool> running_{true};
  std::thread thread_;
  std::mutex m_;
  std::vector<Line> lines_;
  std::string sent_;
};

// The line of sent that starts at offset, or none.
const StreamingDevice::Line* line_at(const std::vector<StreamingDevice::Line>& lines, size_t offset) {
  for (const auto& l : lines)
    if (l.offset == offset) return &l;
  return nullptr;
}

TEST(ArrivalTiming, AStreamingDeviceIsReadFromTheStartAndAKillLeavesWhatWasTaken) {
  ScratchDir dir;
  fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
  write_capture_config(dir.path(), 1, 115200, "N");
  fs::create_directory(dir.file("line"));
  SocatPair pair(dir.file("line"));
  StreamingDevice device(pair.far());
  ASSERT_TRUE(device.ok());
  // The device has been streaming for a while when the monitor starts.
  usleep(300'000);
  uint64_t started = unix_micros();
  HeadlessRun run(dir.file("tapline"), dir.path(), {"--headless", "--log-dir", "logs", pair.dev()});
  usleep(3'000'000);
  uint64_t killed = unix_micros();
  run.signal(SIGKILL);
  int status = 0;
  ASSERT_TRUE(run.wait_exit(10, status));
  device.stop();
  const std::string sent = device.sent();
  const auto lines = device.lines();

  std::vector<CaptureSetFiles> sets = read_capture_sets(dir.file("logs"));
  ASSERT_EQ(sets.size(), 1u) << run.errors();
  const CaptureSetFiles& set = sets[0];
  std::string own(set.port[0].begin(), set.port[0].end());
  std::string merged(set.merged.begin(), set.merged.end());
  // Nothing the device had handed over before the start is thrown away:
  // the capture begins with the device's first line.
  EXPECT_EQ(sent.compare(0, own.size(), own), 0) << "an exact prefix of what was sent";
  EXPECT_EQ(sent.compare(0, merged.size(), merged), 0);
  EXPECT_EQ(set.tags.size(), set.merged.size());
  // What was sent a second before the kill was on the disk (with room for
  // a busy machine: two seconds).
  size_t due = 0;
  for (const auto& l : lines)
    if (l.sent_us + 2'000'000 < killed) due = l.offset + 7;
  EXPECT_GE(own.size(), due) << "bytes sent 2 s before the kill";
  EXPECT_GE(merged.size(), due);

  TimeFileText times;
  std::string why;
  ASSERT_TRUE(parse_time_file(set.time_files[0], times, &why)) << why;
  ASSERT_FALSE(times.records.empty());
  // The backlog is read at once: well within half a second of the start.
  EXPECT_EQ(times.records[0].offset, 0u);
  EXPECT_LT(times.records[0].micros, started + 500'000) << "first read " << times.records[0].micros - started << " us after the start";
  // After the backlog every line the device wrote on its own 10 ms later
  // starts a record of its own, within 100 ms of when it was sent.
  size_t own_records = 0;
  for (size_t r = 1; r < times.records.size(); ++r) {
    const TimeRecord& rec = times.records[r];
    const StreamingDevice::Line* l = line_at(lines, rec.offset);
    ASSERT_NE(l, nullptr) << "record at offset " << rec.offset << " starts no line";
    EXPECT_GE(rec.micros + 1000, l->sent_us) << "line at " << rec.offset;
    EXPECT_LE(rec.micros, l->sent_us + 100'000) << "line at " << rec.offset;
    ++own_records;
  }
  size_t after_start = 0;
  for (const auto& l : lines)
    if (l.sent_us > times.records[0].micros && l.offset + 7 <= own.size()) ++after_start;
  EXPECT_GE(own_records * 2, after_start) << "most lines have their own record";
}

}  // namespace
