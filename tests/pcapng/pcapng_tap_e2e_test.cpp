// A Modbus RTU exchange through a real tap at 9600, the monitor unattended:
// the application's requests on the published link, the device's answers
// from the far end of a socat pair, with the gaps of a polling master. The
// capture it wrote is exported, its live stream written into a file and
// through a FIFO, and all are read back by the real tshark.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/app_link.h"
#include "tests/support/capture_run.h"
#include "tests/support/capture_sets_on_disk.h"
#include "tests/support/headless_run.h"
#include "tests/support/line_peer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/socat_pair.h"
#include "tests/support/time_file_reader.h"
#include "tests/support/tshark_reader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

struct Exchange {
  std::string request, answer;
};

const std::vector<Exchange>& exchanges() {
  static const std::vector<Exchange> e = {
      {modbus_frame(1, 3, std::string("\x00\x00\x00\x02", 4)), modbus_frame(1, 3, std::string("\x04\x00\x0a\x00\x0b", 5))},
      {modbus_frame(7, 4, std::string("\x00\x10\x00\x01", 4)), modbus_frame(7, 4, std::string("\x02\x12\x34", 3))},
      {modbus_frame(1, 16, std::string("\x00\x01\x00\x02\x04\x00\x0a\x01\x02", 9)),
       modbus_frame(1, 16, std::string("\x00\x01\x00\x02", 4))},
  };
  return e;
}

// Reads fd until want bytes came or the deadline passed.
std::string receive(int fd, size_t want, double seconds = 5) {
  std::string got;
  wait_for(seconds, [&] {
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    return got.size() >= want;
  });
  return got;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// tshark capturing from a FIFO as Wireshark does (-i), printing each
// packet at once.
class TsharkReader {
 public:
  TsharkReader(const std::string& fifo, const std::string& out) : out_(out) {
    std::vector<std::string> args = {"tshark", "-l", "-i", fifo, "-T", "fields", "-E", "separator=|",
                                     "-e", "frame.interface_name", "-e", "data"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // In a process group of its own, so that its capture helper goes with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawnp(&pid_, "tshark", &actions, &attr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TsharkReader() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Waits for its end; its exit status, or -1 when it did not end in time.
  int wait_end(double seconds) {
    int status = -1;
    bool ended = wait_for(seconds, [&] {
      int raw;
      if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
      pid_ = -1;
      return true;
    });
    return ended ? status : -1;
  }
  // The packets printed so far: interface and bytes.
  std::vector<std::pair<std::string, std::string>> packets() const {
    std::vector<uint8_t> text = read_bytes(out_);
    std::vector<std::pair<std::string, std::string>> rows;
    std::string line;
    for (uint8_t c : text) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      size_t bar = line.find('|');
      if (bar != std::string::npos) {
        std::vector<uint8_t> b = hex_bytes(line.substr(bar + 1));
        rows.emplace_back(line.substr(0, bar), std::string(b.begin(), b.end()));
      }
      line.clear();
    }
    return rows;
  }
  bool valid() const { return pid_ > 0; }
  // Once the capture has started, the monitor has opened the FIFO for it
  // and the header blocks are read.
  bool started() const { return errors().find("Capture started") != std::string::npos; }
  std::string errors() const {
    std::vector<uint8_t> e = read_bytes(out_ + ".err");
    return std::string(e.begin(), e.end());
  }

 private:
  std::string out_;
  pid_t pid_ = -1;
};

class PcapngTap : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
    write_capture_config(dir.path(), 2, 9600, "NN");
  }
  void start(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--tap", "dev=APP", "--headless", "--log-dir", "logs"};
    args.insert(args.end(), extra.begin(), extra.end());
    monitor = std::make_unique<HeadlessRun>(dir.file("tapline"), dir.path(), args);
    ASSERT_TRUE(wait_for(5, [&] { return fs::exists(dir.file("APP")); })) << monitor->errors();
    far = std::make_unique<LinePeer>(pair.far());
    app = open_app_link(dir.file("APP"), 9600, false);
    ASSERT_GE(app, 0);
  }
  // One request and its answer, each waited for at the other end. The
  // device answers after its turnaround, once heard() says the monitor has
  // the request (when given), so that on a busy machine too the request is
  // taken first.
  void exchange(const Exchange& e, const std::function<bool()>& heard = {}) {
    ASSERT_EQ(::write(app, e.request.data(), e.request.size()), static_cast<ssize_t>(e.request.size()));
    ASSERT_EQ(receive(far->fd(), e.request.size()), e.request);
    pause_ms(20);
    if (heard) {
      ASSERT_TRUE(wait_for(10, heard));
    }
    far->send_now(e.answer);
    far->step();
    ASSERT_EQ(receive(app, e.answer.size()), e.answer);
    pause_ms(60);
  }
  void stop() {
    monitor->signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(monitor->wait_exit(10, status));
    EXPECT_EQ(status, 128 + SIGTERM) << monitor->errors();
    if (app >= 0) ::close(app);
    app = -1;
  }
  void TearDown() override {
    if (app >= 0) ::close(app);
  }

  ScratchDir dir;
  SocatPair pair{dir.path()};
  std::unique_ptr<HeadlessRun> monitor;
  std::unique_ptr<LinePeer> far;
  int app = -1;
};

// The packets a tap's exchanges must give: requests on COM2 (the
// application's side), answers on COM1 (the line's).
std::vector<std::pair<std::string, std::string>> wanted(size_t first, size_t count) {
  std::vector<std::pair<std::string, std::string>> w;
  for (size_t i = first; i < first + count; ++i) {
    w.emplace_back("COM2", exchanges()[i].request);
    w.emplace_back("COM1", exchanges()[i].answer);
  }
  return w;
}

std::vector<std::pair<std::string, std::string>> without_times(const std::vector<PcapPacket>& p) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const PcapPacket& x : p) out.emplace_back(x.interface, x.bytes);
  return out;
}

TEST_F(PcapngTap, TheExportAndTheLiveFileHoldExactlyTheFramesSentWithTheTimeFilesTimes) {
  start({"--pcapng", "live.pcapng"});
  for (const Exchange& e : exchanges())
    exchange(e, [&] {
      std::vector<uint8_t> live = read_bytes(dir.file("live.pcapng"));
      return std::string(live.begin(), live.end()).find(e.request) != std::string::npos;
    });
  stop();

  std::vector<std::string> stamps = capture_set_stamps(dir.file("logs"));
  ASSERT_EQ(stamps.size(), 1u);
  std::string merged = "logs/ALL-" + stamps[0] + ".TXT";
  std::string cmd = "cd '" + dir.path() + "' && '" TAPRDR_EXE "' --pcapng out.pcapng " + merged + " 2>taprdr.err";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_bytes(dir.file("taprdr.err")).size();

  std::string errors;
  std::vector<PcapPacket> exported = tshark_packets(dir.file("out.pcapng"), &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(without_times(exported), wanted(0, exchanges().size()));

  // Each packet's time is the time file's record of its first byte: every
  // frame came after a gap, so each first byte has its own record.
  TimeFileText times;
  std::string why;
  ASSERT_TRUE(read_time_file(dir.file("logs/ALL-" + stamps[0] + ".TIM"), times, &why)) << why;
  uint64_t offset = 0;
  for (const PcapPacket& p : exported) {
    bool found = false;
    for (const TimeRecord& r : times.records)
      if (r.offset == offset) {
        EXPECT_EQ(p.time_us, r.micros) << p;
        found = true;
      }
    EXPECT_TRUE(found) << "no record at " << offset;
    offset += p.bytes.size();
  }

  TsharkResult m = tshark_fields(dir.file("out.pcapng"), {"mbrtu.unit_id", "modbus.func_code", "mbrtu.crc16",
                                                          "_ws.col.Info"}, modbus_rtu_setting);
  ASSERT_EQ(m.rows.size(), 2 * exchanges().size()) << m.errors;
  for (size_t i = 0; i < m.rows.size(); ++i) {
    SCOPED_TRACE(i);
    const Exchange& e = exchanges()[i / 2];
    const std::string& frame = i % 2 ? e.answer : e.request;
    ASSERT_GE(m.rows[i].size(), 4u);
    EXPECT_EQ(m.rows[i][0], std::to_string(static_cast<unsigned char>(frame[0])));
    EXPECT_EQ(m.rows[i][1], std::to_string(static_cast<unsigned char>(frame[1])));
    EXPECT_EQ(m.rows[i][2], modbus_crc_text(frame));
    EXPECT_NE(m.rows[i][3].find(i % 2 ? "Response" : "Query"), std::string::npos) << m.rows[i][3];
  }

  // The live stream: the same packets, framed by the monitor's own stamps,
  // with the times the time file holds (both are the bytes' arrival).
  std::vector<PcapPacket> live = tshark_packets(dir.file("live.pcapng"), &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(without_times(live), wanted(0, exchanges().size()));
  for (size_t i = 0; i < live.size() && i < exported.size(); ++i) {
    uint64_t a = live[i].time_us, b = exported[i].time_us;
    EXPECT_LE(a > b ? a - b : b - a, 1000u) << live[i] << " / " << exported[i];
  }
}

TEST_F(PcapngTap, AFifoIsReadByTsharkWhileWrittenAndANewReaderGetsTheHeadersAgain) {
  ASSERT_EQ(::mkfifo(dir.file("p").c_str(), 0600), 0);
  start({"--pcapng", "p"});
  {
    TsharkReader first(dir.file("p"), dir.file("first.txt"));
    ASSERT_TRUE(first.valid());
    ASSERT_TRUE(wait_for(20, [&] { return first.started(); })) << first.errors();
    exchange(exchanges()[0], [&] { return first.packets().size() >= 1; });
    EXPECT_TRUE(wait_for(10, [&] { return first.packets() == wanted(0, 1); }))
        << "read while the monitor runs: " << first.packets().size() << " packets; " << first.errors();
  }  // this reader goes away
  exchange(exchanges()[1]);  // heard by nobody, and the monitor goes on
  TsharkReader second(dir.file("p"), dir.file("second.txt"));
  ASSERT_TRUE(second.valid());
  ASSERT_TRUE(wait_for(20, [&] { return second.started(); })) << second.errors();
  exchange(exchanges()[2], [&] { return second.packets().size() >= 1; });
  EXPECT_TRUE(wait_for(10, [&] { return second.packets() == wanted(2, 1); }))
      << second.packets().size() << "; " << second.errors();
  stop();
  EXPECT_EQ(second.wait_end(10), 0) << "the stream was whole for the second reader";
  std::string log = monitor->errors();
  EXPECT_NE(log.find("the reader went away"), std::string::npos) << log;
}

}  // namespace

namespace {

// A reader that opens the FIFO and then reads nothing: the monitor goes on
// taking every byte, drops whole packets once too many wait, says so once,
// and what the reader finally reads is still a whole pcapng stream.
TEST(PcapngLive, AReaderThatStopsReadingNeverHoldsTheMonitorUp) {
  ScratchDir dir;
  fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
  write_capture_config(dir.path(), 1, 921600, "N");
  ASSERT_EQ(::mkfifo(dir.file("p").c_str(), 0600), 0);
  int reader = ::open(dir.file("p").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ::fcntl(reader, F_SETPIPE_SZ, 4096);
  HeadlessRun monitor(dir.file("tapline"), dir.path(), {"--headless", "--log-dir", "logs", "--pcapng", "p", "pty:LINE"});
  ASSERT_TRUE(wait_for(5, [&] { return fs::exists(dir.file("LINE")); })) << monitor.errors();
  LinePeer peer(dir.file("LINE"));
  peer.start_random(25, 1e6, false);
  const size_t total = 400000;
  EXPECT_TRUE(wait_for(60, [&] {
    peer.step();
    return peer.sent().size() >= total;
  })) << peer.sent().size() << " sent";
  peer.stop_sending();
  // Every byte reaches the monitor's capture meanwhile.
  auto captured = [&] {
    std::vector<std::string> stamps = capture_set_stamps(dir.file("logs"));
    return stamps.empty() ? 0 : fs::file_size(dir.file("logs/COM1-" + stamps[0] + ".TXT"));
  };
  EXPECT_TRUE(wait_for(30, [&] { return captured() >= peer.sent().size(); })) << captured();
  EXPECT_TRUE(monitor.running());
  // The reader reads at last, while the monitor ends: it gets what waited.
  monitor.signal(SIGTERM);
  std::string stream;
  wait_for(10, [&] {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(reader, buf, sizeof buf)) > 0) stream.append(buf, static_cast<size_t>(n));
    return n == 0;
  });
  ::close(reader);
  int status = -1;
  ASSERT_TRUE(monitor.wait_exit(10, status));

  std::string log = monitor.errors();
  size_t said = log.find("does not keep up");
  EXPECT_NE(said, std::string::npos) << log;
  EXPECT_EQ(log.find("does not keep up", said + 1), std::string::npos) << "said once\n" << log;
  EXPECT_NE(log.find("packets dropped for a reader that did not keep up"), std::string::npos) << log;

  // What waited for the reader is whole blocks.
  write_bytes(dir.file("read.pcapng"), std::vector<uint8_t>(stream.begin(), stream.end()));
  std::string errors;
  std::vector<PcapPacket> packets = tshark_packets(dir.file("read.pcapng"), &errors);
  EXPECT_EQ(errors, "");
  ASSERT_FALSE(packets.empty());
  size_t bytes = 0;
  for (const PcapPacket& p : packets) bytes += p.bytes.size();
  EXPECT_LT(bytes, peer.sent().size()) << "some packets were dropped";
  EXPECT_GT(bytes, 200000u) << "what fitted was kept";
}

}  // namespace

namespace {

// "--pcapng -": the stream on standard output, as in
// "tapline --pcapng - --headless | wireshark -k -i -"; a terminal run may
// not use it.
TEST(PcapngLive, TheStreamGoesToStandardOutputOnlyWhenHeadless) {
  ScratchDir dir;
  fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
  write_capture_config(dir.path(), 1, 115200, "N");
  std::string start = "cd '" + dir.path() +
                      "' && { ./tapline --headless --log-dir logs --pcapng - pty:LINE >stream.pcapng 2>err.log "
                      "</dev/null & echo $! >pid; }";
  ASSERT_EQ(std::system(start.c_str()), 0);
  ASSERT_TRUE(wait_for(5, [&] { return fs::exists(dir.file("LINE")) && fs::file_size(dir.file("pid")) > 0; }));
  std::vector<uint8_t> pid_text = read_bytes(dir.file("pid"));
  pid_t pid = static_cast<pid_t>(std::stol(std::string(pid_text.begin(), pid_text.end())));
  {
    LinePeer peer(dir.file("LINE"));
    peer.send_now("first burst");
    peer.step();
    EXPECT_TRUE(wait_for(5, [&] {
      std::vector<uint8_t> s = read_bytes(dir.file("stream.pcapng"));
      return std::string(s.begin(), s.end()).find("first burst") != std::string::npos;
    })) << "each packet is written as it ends";
    ::kill(pid, SIGTERM);
  }
  ASSERT_TRUE(wait_for(10, [&] { return ::kill(pid, 0) != 0; }));
  std::string errors;
  std::vector<PcapPacket> packets = tshark_packets(dir.file("stream.pcapng"), &errors);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].interface, "COM1");
  EXPECT_EQ(packets[0].bytes, "first burst");

  std::string refused = "cd '" + dir.path() + "' && ./tapline --pcapng - pty:LINE </dev/null >/dev/null 2>refused.log";
  int status = std::system(refused.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::vector<uint8_t> why = read_bytes(dir.file("refused.log"));
  EXPECT_NE(std::string(why.begin(), why.end()).find("needs --headless"), std::string::npos);
}

}  // namespace
