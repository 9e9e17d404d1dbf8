// The real monitor run unattended, in a session of its own with no terminal
// and standard input and output closed: four ports fed by peers through
// their pseudo-terminals, captured into rotated sets, read through the port
// sockets by other programs (socat among them), rotated by SIGHUP and ended
// by SIGTERM.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/capture_run.h"
#include "tests/support/capture_sets_on_disk.h"
#include "tests/support/headless_run.h"
#include "tests/support/line_peer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/socat_pair.h"
#include "tests/support/small_disk.h"
#include "tests/support/socket_client.h"
#include "tests/support/time_file_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::string text_of(const std::string& path) {
  std::vector<uint8_t> bytes = read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A set's time file for a capture of size bytes: it parses, its offsets
// rise from 0 within the capture, its times do not go back and lie within
// the run (from, to: Unix microseconds).
void expect_time_file_fits(const std::string& text, size_t size, uint64_t from, uint64_t to, const std::string& what) {
  SCOPED_TRACE(what);
  TimeFileText t;
  std::string why;
  ASSERT_TRUE(parse_time_file(text, t, &why)) << why;
  if (size == 0) {
    EXPECT_TRUE(t.records.empty());
    return;
  }
  ASSERT_FALSE(t.records.empty());
  EXPECT_EQ(t.records.front().offset, 0u);
  for (size_t r = 0; r < t.records.size(); ++r) {
    EXPECT_LT(t.records[r].offset, size);
    EXPECT_GE(t.records[r].micros, from);
    EXPECT_LE(t.records[r].micros, to);
    if (r > 0) {
      EXPECT_GT(t.records[r].offset, t.records[r - 1].offset);
      EXPECT_GE(t.records[r].micros, t.records[r - 1].micros);
    }
  }
}

uint64_t unix_micros() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// A copy of the monitor in a scratch directory with count ports at 115200
// baud; the hosted PC publishes their pseudo-terminals there as COM1...
struct Cabinet {
  explicit Cabinet(int count) {
    fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
    write_capture_config(dir.path(), count, 115200, "NNNN");
  }
  std::unique_ptr<HeadlessRun> start(const std::vector<std::string>& args) {
    return std::make_unique<HeadlessRun>(dir.file("tapline"), dir.path(), args);
  }
  bool ports_published(int count) const {
    for (int i = 1; i <= count; ++i)
      if (!fs::exists(dir.file("COM" + std::to_string(i)))) return false;
    return true;
  }
  ScratchDir dir;
};

// Every stderr line of an unattended run: the time in UTC
// ("2026-12-24T13:00:00.123Z"), a space, then what.
bool is_log_line(const std::string& line) {
  const char form[] = "dddd-dd-ddTdd:dd:dd.dddZ ";
  if (line.size() <= sizeof form - 1) return false;
  for (size_t i = 0; i + 1 < sizeof form; ++i) {
    bool ok = form[i] == 'd' ? (line[i] >= '0' && line[i] <= '9') : line[i] == form[i];
    if (!ok) return false;
  }
  return line[sizeof form - 1] != ' ';
}

// Four ports fed by peers at the far ends of their lines, captured into
// sets of 20 KB, with SIGHUP asking for one more set part way and SIGTERM
// ending the run. socat_pairs: the lines are socat pairs standing for
// serial devices; otherwise the monitor's own pseudo-terminals.
void four_ports_into_sets(bool socat_pairs) {
  Cabinet cab(4);
  constexpr size_t LIMIT = 20 * 1024;
  std::vector<std::string> args{"--headless", "--log-dir", "logs", "--rotate", "20K", "--socket", "socks"};
  std::vector<std::unique_ptr<SocatPair>> pairs;
  std::vector<std::string> far_ends;
  for (int i = 0; i < 4; ++i) {
    std::string n = std::to_string(i + 1);
    if (!socat_pairs) {
      far_ends.push_back(cab.dir.file("COM" + n));
      continue;
    }
    fs::create_directory(cab.dir.file("line" + n));
    pairs.push_back(std::make_unique<SocatPair>(cab.dir.file("line" + n)));
    args.push_back(pairs.back()->dev());
    far_ends.push_back(pairs.back()->far());
  }
  uint64_t began = unix_micros();
  auto run = cab.start(args);
  ASSERT_TRUE(wait_for(10, [&] {
    if (!fs::exists(cab.dir.file("socks/events"))) return false;
    if (!socat_pairs) return cab.ports_published(4);
    return run->errors().find("COM4 " + pairs[3]->dev() + ": up") != std::string::npos;
  })) << run->errors();
  // Readers: one per port, a second on COM1, and one on COM2 that never
  // reads (it must cost the others nothing).
  int readers[4], second = -1, idle = -1;
  for (int i = 0; i < 4; ++i) readers[i] = connect_to(cab.dir.file("socks/COM" + std::to_string(i + 1)));
  second = connect_to(cab.dir.file("socks/COM1"));
  idle = connect_to(cab.dir.file("socks/COM2"));
  for (int fd : readers) ASSERT_GE(fd, 0);
  ASSERT_GE(second, 0);
  ASSERT_GE(idle, 0);
  std::vector<std::unique_ptr<LinePeer>> peers;
  for (int i = 0; i < 4; ++i) peers.push_back(std::make_unique<LinePeer>(far_ends[i]));
  // Clients connect before the first byte is sent: the sockets are
  // accepted at the monitor's next poll round, so give it that round.
  std::vector<uint8_t> got[4], got_second;
  ASSERT_TRUE(wait_for(5, [&] {
    peers[0]->send_now("!");
    peers[0]->step();
    read_available(readers[0], got[0]);
    read_available(second, got_second);
    return !got[0].empty() && !got_second.empty();
  }));
  for (int i = 0; i < 4; ++i) peers[i]->start_random(10 + i, 9000, false);
  bool hup_sent = false;
  double start = monotonic_seconds();
  while (monotonic_seconds() < start + 3) {
    for (auto& p : peers) p->step();
    for (int i = 0; i < 4; ++i) read_available(readers[i], got[i]);
    read_available(second, got_second);
    if (!hup_sent && monotonic_seconds() > start + 1.3) {
      run->signal(SIGHUP);
      hup_sent = true;
    }
    usleep(2000);
  }
  for (auto& p : peers) p->stop_sending();
  ASSERT_TRUE(wait_for(10, [&] {
    bool all = true;
    for (int i = 0; i < 4; ++i) {
      peers[i]->step();
      read_available(readers[i], got[i]);
      all = all && got[i].size() == peers[i]->sent().size();
    }
    read_available(second, got_second);
    return all && got_second.size() == peers[0]->sent().size();
  })) << run->errors();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(got[i] == peers[i]->sent()) << "socket COM" << i + 1;
  EXPECT_TRUE(got_second == peers[0]->sent()) << "second client of COM1";
  ASSERT_TRUE(run->running()) << run->errors();
  run->signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(run->wait_exit(10, status));
  EXPECT_EQ(status, 128 + SIGTERM);
  uint64_t ended = unix_micros();

  std::vector<std::string> strays;
  std::vector<CaptureSetFiles> sets = read_capture_sets(cab.dir.file("logs"), &strays);
  EXPECT_TRUE(strays.empty()) << strays.front();
  // 4 x 9000 bytes a second for 3 s, 20 KB a set, and one SIGHUP.
  ASSERT_GE(sets.size(), 6u);
  std::vector<uint8_t> whole[4];
  size_t short_sets = 0;
  for (size_t s = 0; s < sets.size(); ++s) {
    const CaptureSetFiles& set = sets[s];
    SCOPED_TRACE("set " + set.stamp);
    ASSERT_TRUE(set.has_merged && set.has_tags);
    EXPECT_EQ(set.merged.size(), set.tags.size());
    EXPECT_LE(set.merged.size(), LIMIT);
    if (s + 1 < sets.size() && set.merged.size() < LIMIT) ++short_sets;
    std::vector<uint8_t> split[4];
    ASSERT_TRUE(split_merged(set.merged, set.tags, split));
    expect_time_file_fits(set.time_files[4], set.merged.size(), began, ended, "ALL.TIM");
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(set.has_port[i]);
      EXPECT_TRUE(split[i] == set.port[i]) << "COM" << i + 1;
      expect_time_file_fits(set.time_files[i], set.port[i].size(), began, ended, "COM" + std::to_string(i + 1) + ".TIM");
      whole[i].insert(whole[i].end(), set.port[i].begin(), set.port[i].end());
    }
  }
  // Only the set that SIGHUP ended (and the last) is short of the limit.
  EXPECT_EQ(short_sets, 1u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(whole[i] == peers[i]->sent()) << "COM" << i + 1 << " across the sets";

  // The log: one timed line per event, every set started and closed.
  std::vector<std::string> lines = lines_of(run->errors());
  size_t started = 0, closed = 0;
  for (const std::string& line : lines) {
    EXPECT_TRUE(is_log_line(line)) << line;
    if (line.find(": capture started: logs/") != std::string::npos) ++started;
    if (line.find(": capture closed: logs/") != std::string::npos) ++closed;
  }
  EXPECT_EQ(started, sets.size() * 5);
  EXPECT_EQ(closed, started);
  ::close(second);
  ::close(idle);
  for (int fd : readers) ::close(fd);
}

TEST(Headless, FourPortsAreCapturedExactlyIntoSetsRotatedBySizeAndBySighup) {
  for (bool socat_pairs : {true, false}) {
    SCOPED_TRACE(socat_pairs ? "socat pairs" : "the monitor's own pseudo-terminals");
    four_ports_into_sets(socat_pairs);
  }
}

TEST(Headless, SetsFollowTheClockOnQuietLinesAndSocatClientsTalkToThePort) {
  Cabinet cab(2);
  double began = monotonic_seconds();
  auto run = cab.start({"--headless", "--rotate-every", "1s", "--socket", "socks"});
  ASSERT_TRUE(wait_for(10, [&] { return cab.ports_published(2) && fs::exists(cab.dir.file("socks/COM1")); }))
      << run->errors();
  LinePeer peer(cab.dir.file("COM1"));
  // The monitor looks for a holder of a quiet pseudo-terminal now and then,
  // and sends nothing until it has seen one: a byte from the peer through
  // to a reader shows it has.
  int reader = connect_to(cab.dir.file("socks/COM1"));
  ASSERT_GE(reader, 0);
  std::vector<uint8_t> first;
  ASSERT_TRUE(wait_for(5, [&] {
    peer.send_now("x");
    peer.step();
    read_available(reader, first);
    return !first.empty();
  }));
  ::close(reader);
  // A socat client: what it is sent arrives at the peer, and what the peer
  // sends comes out of socat.
  std::string socat_out = cab.dir.file("socat.out");
  std::string command = "(printf 'from-socat'; sleep 2) | timeout 4 socat - UNIX-CONNECT:" + cab.dir.file("socks/COM1") +
                        " > " + socat_out + " 2>&1 &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string at_peer;
  ASSERT_TRUE(wait_for(5, [&] {
    at_peer += peer.take_received();
    return at_peer.find("from-socat") != std::string::npos;
  })) << at_peer << " socat: " << text_of(socat_out);
  EXPECT_EQ(at_peer, "from-socat");
  peer.send_now("to-socat");
  peer.step();
  ASSERT_TRUE(wait_for(5, [&] {
    return text_of(socat_out).find("to-socat") != std::string::npos;
  }));
  // Quiet for the rest: the sets still turn over each second.
  ASSERT_TRUE(wait_for(10, [&] { return read_capture_sets(cab.dir.path()).size() >= 4; }));
  run->signal(SIGINT);
  double ended = monotonic_seconds();
  int status = 0;
  ASSERT_TRUE(run->wait_exit(10, status));
  EXPECT_EQ(status, 128 + SIGINT);
  std::vector<CaptureSetFiles> sets = read_capture_sets(cab.dir.path());
  // One set a second, from the start to the signal.
  EXPECT_GE(static_cast<double>(sets.size()), ended - began - 1);
  EXPECT_LE(static_cast<double>(sets.size()), ended - began + 1);
  std::vector<uint8_t> whole;
  for (const CaptureSetFiles& set : sets) {
    EXPECT_TRUE(set.has_port[0] && set.has_port[1] && set.has_merged && set.has_tags) << set.stamp;
    EXPECT_FALSE(set.has_port[2]) << "only the ports the settings have";
    whole.insert(whole.end(), set.port[0].begin(), set.port[0].end());
  }
  EXPECT_EQ(std::string(whole.begin(), whole.end()), std::string(peer.sent().begin(), peer.sent().end()));
  EXPECT_EQ(std::string(peer.sent().end() - 8, peer.sent().end()), "to-socat");
  // Begun about a second apart: the stamps of the first sets differ.
  EXPECT_NE(sets[0].stamp, sets[1].stamp);
  EXPECT_NE(sets[1].stamp, sets[2].stamp);
}

TEST(Headless, APlaceItMustNotUseStopsTheStartWithAMessage) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    void (*make)(const std::string& dir);
    const char* message;
  };
  const Case cases[] = {
      {"a log directory that is a file", {"--headless", "--log-dir", "logs"},
       [](const std::string& d) { write_bytes(d + "/logs", {'x'}); }, "logs: not a directory"},
      {"a file where a socket goes", {"--headless", "--socket", "socks"},
       [](const std::string& d) {
         fs::create_directory(d + "/socks");
         fs::permissions(d + "/socks", fs::perms::owner_all);
         write_bytes(d + "/socks/COM3", {'k'});
       },
       "socks/COM3: exists and is not a socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cabinet cab(1);
    c.make(cab.dir.path());
    auto run = cab.start(c.args);
    int status = 0;
    ASSERT_TRUE(run->wait_exit(10, status));
    EXPECT_EQ(status, 2);
    EXPECT_NE(run->errors().find(c.message), std::string::npos) << run->errors();
    EXPECT_TRUE(read_capture_sets(cab.dir.path()).empty());
  }
}

TEST(Headless, LineStateChangesAreLoggedAndSentAsEvents) {
  Cabinet cab(1);
  std::string device = cab.dir.file("dev-link");
  std::string wiring = "0x3F8 4 " + device + "\n";
  write_bytes(cab.dir.file("tapline.ports"), std::vector<uint8_t>(wiring.begin(), wiring.end()));
  auto run = cab.start({"--headless", "--socket", "socks"});
  ASSERT_TRUE(wait_for(10, [&] { return fs::exists(cab.dir.file("socks/events")); })) << run->errors();
  int events = connect_to(cab.dir.file("socks/events"));
  ASSERT_GE(events, 0);
  ASSERT_TRUE(wait_for(5, [&] { return run->errors().find("down: not found, retrying") != std::string::npos; }))
      << run->errors();
  // The device appears (a socat pair standing for it) held by another
  // program, is let go, goes and comes back.
  auto start_socat = [&](const std::string& link) {
    std::string command = "socat pty,raw,echo=0,link=" + link + " pty,raw,echo=0,link=" + cab.dir.file("far") +
                          " >/dev/null 2>&1 & echo $! > " + cab.dir.file("socat.pid");
    return std::system(command.c_str()) == 0;
  };
  auto stop_socat = [&] {
    std::string command = "kill $(cat " + cab.dir.file("socat.pid") + ")";
    return std::system(command.c_str()) == 0;
  };
  // Made under another name and locked by this test before the monitor can
  // see it under the wired name.
  std::string staged = cab.dir.file("staged-link");
  ASSERT_TRUE(start_socat(staged));
  ASSERT_TRUE(wait_for(5, [&] { return fs::exists(staged); }));
  int holder = ::open(staged.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  fs::create_symlink(fs::read_symlink(staged), device);
  ASSERT_TRUE(wait_for(5, [&] { return run->errors().find(device + ": busy: held by ") != std::string::npos; }))
      << run->errors();
  ::close(holder);
  ASSERT_TRUE(wait_for(5, [&] { return run->errors().find(device + ": up") != std::string::npos; })) << run->errors();
  ASSERT_TRUE(stop_socat());
  ASSERT_TRUE(wait_for(5, [&] { return run->errors().find(device + ": down: unplugged") != std::string::npos; }))
      << run->errors();
  fs::remove(device);
  ASSERT_TRUE(start_socat(device));
  ASSERT_TRUE(wait_for(5, [&] { return run->errors().find(device + ": reconnected") != std::string::npos; }))
      << run->errors();
  stop_socat();
  std::vector<uint8_t> got;
  std::string want = R"("state":"reconnected","text":")" + device + "\"}";
  ASSERT_TRUE(wait_for(5, [&] {
    read_available(events, got);
    return std::string(got.begin(), got.end()).find(want) != std::string::npos;
  })) << std::string(got.begin(), got.end());
  std::string text(got.begin(), got.end());
  EXPECT_NE(text.find(R"({"port":"COM1","time":)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("state":"busy","text":")" + device + ": held by "), std::string::npos) << text;
  EXPECT_NE(text.find(R"("state":"up","text":")" + device + "\"}"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("state":"down","text":")" + device + R"(: unplugged, retrying"})"), std::string::npos) << text;
  // In the log: each change once, in order, with the port and the wiring.
  std::vector<std::string> states;
  for (const std::string& line : lines_of(run->errors())) {
    EXPECT_TRUE(is_log_line(line)) << line;
    size_t at = line.find("COM1 " + device + ": ");
    if (at != std::string::npos) states.push_back(line.substr(at + 6 + device.size() + 1));
  }
  const std::string held_by = "busy: held by test_unattended (" + std::to_string(getpid()) + "), retrying";
  // A line that comes up says how it runs.
  std::vector<std::string> expected{"down: not found, retrying", held_by, "up, 115200 8N1",
                                    "down: unplugged, retrying", "reconnected, 115200 8N1"};
  ASSERT_GE(states.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + 5), expected);
  ::close(events);
}

TEST(Headless, AFullDiskStopsTheSetWithExactFilesSaysSoAndMonitoringGoesOn) {
  Cabinet cab(2);
  SmallDisk disk(cab.dir.file("logs"), "64k");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  auto run = cab.start({"--headless", "--log-dir", "logs", "--socket", "socks"});
  ASSERT_TRUE(wait_for(10, [&] { return cab.ports_published(2) && fs::exists(cab.dir.file("socks/COM1")); }))
      << run->errors();
  int reader = connect_to(cab.dir.file("socks/COM1"));
  ASSERT_GE(reader, 0);
  LinePeer p0(cab.dir.file("COM1")), p1(cab.dir.file("COM2"));
  p0.start_random(7, 11520, false);
  p1.start_random(8, 11520, false);
  std::vector<uint8_t> got;
  ASSERT_TRUE(wait_for(20, [&] {
    p0.step();
    p1.step();
    read_available(reader, got);
    return run->errors().find("ALL: capture stopped: ") != std::string::npos &&
           run->errors().find("capture: a new set in a minute") != std::string::npos;
  })) << run->errors();
  EXPECT_NE(run->errors().find("disk full"), std::string::npos) << run->errors();
  // Monitoring goes on: the socket reader still gets every byte.
  p0.stop_sending();
  p1.stop_sending();
  ASSERT_TRUE(wait_for(10, [&] {
    p0.step();
    p1.step();
    read_available(reader, got);
    return got.size() == p0.sent().size();
  }));
  EXPECT_TRUE(got == p0.sent());
  ASSERT_TRUE(run->running());
  run->signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(run->wait_exit(10, status));
  std::vector<CaptureSetFiles> sets = read_capture_sets(disk.path);
  ASSERT_EQ(sets.size(), 1u);
  const CaptureSetFiles& set = sets[0];
  EXPECT_EQ(set.merged.size(), set.tags.size());
  std::vector<uint8_t> split[4];
  ASSERT_TRUE(split_merged(set.merged, set.tags, split));
  const std::vector<uint8_t>* sent[2] = {&p0.sent(), &p1.sent()};
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(std::equal(split[i].begin(), split[i].end(), sent[i]->begin())) << "merged, port " << i + 1;
    EXPECT_TRUE(std::equal(set.port[i].begin(), set.port[i].end(), sent[i]->begin())) << "COM" << i + 1;
  }
  // Every line of the log is a timed line.
  for (const std::string& line : lines_of(run->errors())) EXPECT_TRUE(is_log_line(line)) << line;
  ::close(reader);
}

TEST(Headless, TheEventsOfATapSayWhichWayEachByteWent) {
  Cabinet cab(2);
  SocatPair device(cab.dir.path());
  auto run = cab.start({"--headless", "--tap", device.dev() + "=APP", "--socket", "socks"});
  ASSERT_TRUE(wait_for(10, [&] { return fs::exists(cab.dir.file("APP")) && fs::exists(cab.dir.file("socks/events")); }))
      << run->errors();
  int events = connect_to(cab.dir.file("socks/events"));
  ASSERT_GE(events, 0);
  int app = ::open(cab.dir.file("APP").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(app, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(app, &t), 0);
  cfmakeraw(&t);
  ASSERT_EQ(tcsetattr(app, TCSANOW, &t), 0);
  LinePeer far(device.far());
  // Both ways, until the events carry each: the request the application
  // sent the line, and the reply the line sent the application.
  std::string got;
  const std::string request = R"("port":"COM2","time":)", reply = R"("port":"COM1","time":)";
  ASSERT_TRUE(wait_for(10, [&] {
    if (::write(app, "?", 1) != 1) return false;
    far.send_now("!");
    far.step();
    far.take_received();
    read_available(events, got);
    return got.find(R"("direction":"application-to-line","bytes":"3f)") != std::string::npos &&
           got.find(R"("direction":"line-to-application","bytes":"21)") != std::string::npos;
  })) << got << run->errors();
  // Every byte line of the two tap ports names its direction.
  for (const std::string& line : lines_of(got)) {
    if (line.find("\"bytes\"") == std::string::npos) continue;
    if (line.find(request) != std::string::npos) {
      EXPECT_NE(line.find("application-to-line"), std::string::npos) << line;
    }
    if (line.find(reply) != std::string::npos) {
      EXPECT_NE(line.find("line-to-application"), std::string::npos) << line;
    }
  }
  ::close(app);
  ::close(events);
}

// How often the main thread of pid has given up the processor: each idle
// wait that ends is one.
long waits_ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + line.find(':') + 1);
  return -1;
}

// A quiet monitor waits a second at a time; a shutdown signal still ends it
// at once, wherever in its loop it lands. Several monitors, their lines held
// by peers that send nothing, each signalled once it has settled into its
// long waits.
TEST(Headless, AQuietMonitorEndsSoonAfterAShutdownSignal) {
  constexpr int RUNS = 8;
  std::vector<std::unique_ptr<Cabinet>> cabs;
  std::vector<std::unique_ptr<HeadlessRun>> runs;
  std::vector<std::unique_ptr<LinePeer>> peers;
  for (int r = 0; r < RUNS; ++r) {
    cabs.push_back(std::make_unique<Cabinet>(4));
    runs.push_back(cabs.back()->start({"--headless"}));
  }
  for (int r = 0; r < RUNS; ++r) {
    SCOPED_TRACE(r);
    ASSERT_TRUE(wait_for(10, [&] { return cabs[r]->ports_published(4); })) << runs[r]->errors();
    for (int i = 1; i <= 4; ++i) peers.push_back(std::make_unique<LinePeer>(cabs[r]->dir.file("COM" + std::to_string(i))));
    // Started with standard input closed: it is /dev/null, not a descriptor
    // of the monitor's own (the pipe its signals wake the wait through).
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(runs[r]->pid()) + "/fd/0", ec), "/dev/null");
  }
  for (int r = 0; r < RUNS; ++r) {
    SCOPED_TRACE(r);
    // Settled: no wait of its main thread ended for longer than the short
    // waits of a machine that has just seen an event last.
    long seen = -1;
    double since = monotonic_seconds();
    ASSERT_TRUE(wait_for(15, [&] {
      long now = waits_ended(runs[r]->pid());
      if (now != seen) {
        seen = now;
        since = monotonic_seconds();
      }
      return monotonic_seconds() - since > 0.4;
    })) << runs[r]->errors();
    int sig = r % 2 ? SIGINT : SIGTERM;
    runs[r]->signal(sig);
    int status = 0;
    ASSERT_TRUE(runs[r]->wait_exit(0.3, status)) << "still running 300 ms after signal " << sig;
    EXPECT_EQ(status, 128 + sig);
  }
}

}  // namespace
