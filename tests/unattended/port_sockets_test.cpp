// The port sockets in the test process: the bytes a port receives reach its
// clients and the events socket, what clients write is offered for the
// port, a client that stops reading is dropped without costing the others a
// byte, and the directory and socket names are taken only when it is safe.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "service/port_sockets.h"
#include "platform/port_share.h"
#include "tests/support/line_peer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/socket_client.h"

namespace {

using namespace testing_support;

// Runs the machine's poll rounds until cond holds or 5 s pass.
bool serve_until(const std::function<bool()>& cond) {
  double end = monotonic_seconds() + 5;
  while (monotonic_seconds() < end) {
    hosted::poll_round(5);
    if (cond()) return true;
  }
  return false;
}

class PortSockets : public ::testing::Test {
 protected:
  void SetUp() override { hosted::machine_reset(false); }
  void TearDown() override {
    hosted::sockets_close();
    for (int fd : fds_) ::close(fd);
  }
  std::string sockets_dir() const { return dir_.file("socks"); }
  bool open(std::string* error_out = nullptr) {
    std::string error;
    bool ok = hosted::sockets_open(sockets_dir(), 4, error);
    if (error_out) *error_out = error;
    return ok;
  }
  int client(const std::string& name) {
    int fd = connect_to(sockets_dir() + "/" + name);
    if (fd >= 0) fds_.push_back(fd);
    // Accepted at the next poll round.
    hosted::poll_round(0);
    return fd;
  }
  ScratchDir dir_;
  std::vector<int> fds_;
};

TEST_F(PortSockets, EveryClientOfAPortGetsWhatItReceivesFromTheMomentItConnects) {
  ASSERT_TRUE(open());
  int early = client("COM2");
  ASSERT_GE(early, 0);
  share_received(1, 'a', 0);
  int late = client("COM2");
  int other_port = client("COM1");
  for (int b : {int{'b'}, 0x00, 0xFF, int{'\n'}}) share_received(1, b, 0);
  share_received(0, 'z', 0);
  std::string got_early, got_late, got_other;
  const std::string tail("b\0\xFF\n", 4);
  ASSERT_TRUE(serve_until([&] {
    read_available(early, got_early);
    read_available(late, got_late);
    read_available(other_port, got_other);
    return got_early.size() >= 5 && got_late.size() >= 4 && got_other.size() >= 1;
  }));
  EXPECT_EQ(got_early, "a" + tail);
  EXPECT_EQ(got_late, tail);
  EXPECT_EQ(got_other, "z");
}

TEST_F(PortSockets, WhatClientsWriteIsOfferedUntilThePortTakesIt) {
  ASSERT_TRUE(open());
  int a = client("COM3");
  ASSERT_GE(a, 0);
  EXPECT_EQ(share_input(2), -1);
  ASSERT_EQ(::send(a, "hi", 2, 0), 2);
  ASSERT_TRUE(serve_until([] { return share_input(2) != -1; }));
  // Not taken (the port's queue was full): the same byte again.
  EXPECT_EQ(share_input(2), 'h');
  EXPECT_EQ(share_input(2), 'h');
  share_input_taken(2);
  EXPECT_EQ(share_input(2), 'i');
  share_input_taken(2);
  EXPECT_EQ(share_input(2), -1);
  EXPECT_EQ(share_input(0), -1);
}

// A client that sends more than the port takes ahead and goes: what it sent
// is all offered to the port, at the port's pace, and its hang-up costs no
// round: the next waits sleep their time.
TEST_F(PortSockets, AClientThatGoesWhileItsBytesWaitLosesNothingAndCostsNothing) {
  ASSERT_TRUE(open());
  int a = client("COM1");
  ASSERT_GE(a, 0);
  std::string sent;
  for (int i = 0; i < 20000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
  ASSERT_EQ(::send(a, sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
  ASSERT_TRUE(serve_until([] { return share_input(0) != -1; }));
  ::close(a);
  fds_.erase(std::find(fds_.begin(), fds_.end(), a));
  hosted::poll_round(5);  // the hang-up
  // No round returns early: nothing is ready until the port takes a byte.
  uint64_t began = hosted::now_us();
  for (int i = 0; i < 5; ++i) hosted::poll_round(10);
  EXPECT_GE(hosted::now_us() - began, 40'000u) << "a round spun on the client's hang-up";
  std::string taken;
  for (int c; (c = share_input(0)) != -1; share_input_taken(0)) taken.push_back(static_cast<char>(c));
  EXPECT_EQ(taken, sent);
}

// Many clients on one port: each gets every byte, and the port's bytes cost
// one append whatever their number.
TEST_F(PortSockets, TwoThousandClientsEachGetEveryByte) {
  ASSERT_TRUE(open());
  std::vector<int> many;
  for (int i = 0; i < 2000; ++i) {
    int fd = connect_to(sockets_dir() + "/COM1");
    ASSERT_GE(fd, 0) << "client " << i << ": " << std::strerror(errno);
    fds_.push_back(fd);
    many.push_back(fd);
    hosted::poll_round(0);  // accepted before the listener's backlog fills
  }
  hosted::poll_round(0);
  hosted::poll_round(0);
  std::string sent;
  for (int i = 0; i < 3000; ++i) {
    sent.push_back(static_cast<char>(i * 7 % 251));
    share_received(0, static_cast<uint8_t>(sent.back()), 0);
  }
  std::vector<std::vector<uint8_t>> got(many.size());
  ASSERT_TRUE(serve_until([&] {
    bool all = true;
    for (size_t i = 0; i < many.size(); ++i) {
      read_available(many[i], got[i]);
      all = all && got[i].size() >= sent.size();
    }
    return all;
  }));
  for (size_t i = 0; i < many.size(); ++i) ASSERT_EQ(std::string(got[i].begin(), got[i].end()), sent) << "client " << i;
  EXPECT_EQ(hosted::socket_counters().clients_refused, 0u);
}

TEST_F(PortSockets, AClientThatStopsReadingIsDroppedAndTheOthersLoseNothing) {
  ASSERT_TRUE(open());
  int stalled = client("COM1");
  int reader = client("COM1");
  int events = client("events");
  ASSERT_GE(stalled, 0);
  ASSERT_GE(events, 0);
  std::string got, got_events;
  std::string sent;
  size_t sent_when_dropped = 0;
  // 3 MB, well past the limit and what the kernel buffers for the stalled
  // client, fed in blocks as a busy port would.
  for (int block = 0; block < 3 * 1024; ++block) {
    for (int j = 0; j < 1024; ++j) {
      int b = (block * 7 + j * 13) & 0xFF;
      share_received(0, b, 0);
      sent += static_cast<char>(b);
    }
    hosted::poll_round(0);
    if (sent_when_dropped == 0 && hosted::socket_counters().clients_dropped > 0) sent_when_dropped = sent.size();
    read_available(reader, got);
    read_available(events, got_events);
  }
  // The events reader kept up too: every byte is in its lines, as hex.
  auto hex_of_events = [&] {
    std::string hex;
    size_t at = 0;
    while ((at = got_events.find("\"bytes\":\"", at)) != std::string::npos) {
      at += 9;
      size_t end = got_events.find('"', at);
      if (end == std::string::npos) break;
      hex += got_events.substr(at, end - at);
    }
    return hex;
  };
  std::string hex;
  ASSERT_TRUE(serve_until([&] {
    read_available(reader, got);
    read_available(events, got_events);
    if (got.size() < sent.size() || hosted::socket_counters().clients_dropped < 1) return false;
    hex = hex_of_events();
    return hex.size() >= sent.size() * 2;
  }));
  EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size();
  EXPECT_EQ(hosted::socket_counters().clients_dropped, 1u);
  // The stalled client finds its connection closed after what was queued
  // in the kernel for it.
  std::string stalled_got;
  EXPECT_FALSE(read_available(stalled, stalled_got));
  EXPECT_LT(stalled_got.size(), sent.size());
  EXPECT_EQ(sent.compare(0, stalled_got.size(), stalled_got), 0);
  // Dropped in the round its queue (what the kernel did not take) passed
  // 1 MB, not earlier and not a block later.
  constexpr size_t MB = 1u << 20;
  size_t queued = sent_when_dropped - stalled_got.size();
  EXPECT_GT(queued, MB);
  EXPECT_LE(queued, MB + 1024);
  std::string expected_hex;
  for (unsigned char c : sent) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    expected_hex += two;
  }
  EXPECT_TRUE(hex == expected_hex) << hex.size() << " hex digits of " << expected_hex.size();
}

TEST_F(PortSockets, EventLinesCarryPortTimeBytesAndLineStatesInOrder) {
  ASSERT_TRUE(open());
  int events = client("events");
  ASSERT_GE(events, 0);
  share_received(0, 'A', 0);
  share_received(1, 0x0D, 0);
  share_received(0, 'B', 0);
  hosted::sockets_line_event(1, "down", "/dev/ttyUSB0: \"not found\", retrying");
  share_received(1, 0x7F, 0);
  std::string got;
  ASSERT_TRUE(serve_until([&] {
    read_available(events, got);
    return std::count(got.begin(), got.end(), '\n') >= 4;
  }));
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = got.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(got.substr(start, nl - start));
  ASSERT_EQ(lines.size(), 4u) << got;
  auto without_time = [](std::string line) {
    size_t t = line.find("\"time\":");
    size_t comma = line.find(',', t);
    std::string value = line.substr(t + 7, comma - t - 7);
    // SECONDS.MICROSECONDS of now.
    EXPECT_EQ(value.size(), 17u) << value;
    EXPECT_EQ(value[10], '.') << value;
    EXPECT_NEAR(std::stod(value), static_cast<double>(time(nullptr)), 5.0);
    return line.erase(t, comma - t + 1);
  };
  EXPECT_EQ(without_time(lines[0]), R"({"port":"COM1","bytes":"4142"})");
  EXPECT_EQ(without_time(lines[1]), R"({"port":"COM2","bytes":"0d"})");
  EXPECT_EQ(without_time(lines[2]), R"({"port":"COM2","state":"down","text":"/dev/ttyUSB0: \"not found\", retrying"})");
  EXPECT_EQ(without_time(lines[3]), R"({"port":"COM2","bytes":"7f"})");
}

TEST_F(PortSockets, TheDirectoryIsMadePrivateAndTheSocketsOnlyForTheOwner) {
  ASSERT_TRUE(open());
  struct stat st;
  ASSERT_EQ(::stat(sockets_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  for (const char* name : {"COM1", "COM2", "COM3", "COM4", "events"}) {
    ASSERT_EQ(::lstat((sockets_dir() + "/" + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  hosted::sockets_close();
  EXPECT_NE(::lstat((sockets_dir() + "/COM1").c_str(), &st), 0) << "removed at the end";
}

TEST_F(PortSockets, AGroupSharedDirectoryGivesTheGroupTheSockets) {
  ASSERT_EQ(::mkdir(sockets_dir().c_str(), 0750), 0);
  ASSERT_EQ(::chmod(sockets_dir().c_str(), 0750), 0);
  ASSERT_TRUE(open());
  struct stat st;
  ASSERT_EQ(::lstat((sockets_dir() + "/COM1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST_F(PortSockets, AStaleSocketIsReplacedAndALiveOneIsLeftToItsServer) {
  ASSERT_TRUE(open());
  hosted::sockets_close();
  // A stale socket file, as a run killed without its exit leaves one.
  ASSERT_EQ(::mkdir(sockets_dir().c_str(), 0700) == 0 || errno == EEXIST, true);
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, (sockets_dir() + "/COM1").c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(stale);
  ASSERT_TRUE(open());
  EXPECT_GE(client("COM1"), 0);
  hosted::sockets_close();
  // A socket another program serves.
  int live = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(live, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(live, 1), 0);
  std::string error;
  EXPECT_FALSE(open(&error));
  EXPECT_NE(error.find("another program"), std::string::npos) << error;
  ::close(live);
}

TEST_F(PortSockets, PathsThatAreNotItsOwnAreRefused) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> make;
    const char* message;
  };
  const Case cases[] = {
      {"a file at a socket's name",
       [](const std::string& d) {
         ::mkdir(d.c_str(), 0700);
         std::ofstream(d + "/events") << "keep me";
       },
       "is not a socket"},
      {"a link at a socket's name",
       [](const std::string& d) {
         ::mkdir(d.c_str(), 0700);
         ::symlink("/tmp", (d + "/COM2").c_str());
       },
       "is not a socket"},
      {"a file as the directory", [](const std::string& d) { std::ofstream(d) << "x"; }, "not a directory"},
      {"a link as the directory", [](const std::string& d) { ::symlink("/tmp", d.c_str()); }, "not a directory"},
      {"a directory others may write to",
       [](const std::string& d) {
         ::mkdir(d.c_str(), 0700);
         ::chmod(d.c_str(), 0777);
       },
       "writable by others"},
      {"a directory its group may write to",
       [](const std::string& d) {
         ::mkdir(d.c_str(), 0700);
         ::chmod(d.c_str(), 0770);
       },
       "writable by its group"},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    std::string d = scratch.file("socks");
    c.make(d);
    std::string error;
    hosted::machine_reset(false);
    EXPECT_FALSE(hosted::sockets_open(d, 4, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    if (std::string(c.what) == "a file at a socket's name") {
      std::ifstream in(d + "/events");
      std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(kept, "keep me");
    }
    hosted::sockets_close();
  }
  std::string error;
  std::string long_dir = dir_.file(std::string(120, 'd'));
  EXPECT_FALSE(hosted::sockets_open(long_dir, 4, error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

}  // namespace
