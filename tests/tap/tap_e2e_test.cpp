// The virtual tap in the real monitor: a socat pair stands for the device,
// the test plays the application on the published link and the device's far
// end, and the monitor's two tap ports, its combined window and its captures
// show the conversation.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/app_link.h"
#include "tests/support/capture_run.h"
#include "tests/support/line_peer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/socat_pair.h"
#include "tests/support/keys_taken.h"
#include "tests/support/term_session.h"
#include "tests/support/time_tolerance.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The application: the link opened raw at a rate, with two stop bits or one.
int open_app(const std::string& link, unsigned rate, bool two_stop) { return open_app_link(link, rate, two_stop); }

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

// Calendar time now, in seconds.
double calendar_now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The time the time file gives the first byte of its capture, or -1.
double first_byte_time(const std::string& path) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    unsigned long long offset = 0;
    double seconds = -1;
    if (std::sscanf(line.c_str(), "%llu %lf", &offset, &seconds) == 2 && offset == 0) return seconds;
  }
  return -1;
}

// Rows first to last of the screen as PC characters, one string.
std::string rows(const TermSession& s, int first, int last) {
  std::string text;
  for (int r = first; r <= last; ++r) text += s.row_cp437(r);
  return text;
}

class TapMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
    write_capture_config(dir.path(), 2, 115200, "NN");
  }
  void launch(std::vector<std::string> args) {
    TermOptions o;
    o.path = dir.file("tapline");
    o.cwd = dir.path();
    o.args = std::move(args);
    session = std::make_unique<TermSession>(o);
    ASSERT_TRUE(session->wait_for_text("Alt-X Exit")) << session->screen_text();
  }
  // Reads fd until want bytes came or ms passed, the monitor's screen read meanwhile.
  std::string receive(int fd, size_t want, int ms = 3000) {
    std::string got;
    session->wait_until(
        [&](const TermSession&) {
          char buf[4096];
          ssize_t n;
          while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
          return got.size() >= want;
        },
        ms);
    return got;
  }
  void quit() {
    session->send(keys::alt('x'));
    ASSERT_TRUE(session->wait_exit());
    EXPECT_EQ(session->exit_status(), 0);
  }

  ScratchDir dir;
  SocatPair pair{dir.path()};
  std::unique_ptr<TermSession> session;
};

// The gap between request and reply in the time files, in order and within
// what holds on a busy machine.
class TapTimes : public TapMonitor {};

TEST_F(TapTimes, RequestAndReplyShowOnBothPortsInOrderAndInTheCaptures) {
  launch({"--tap", "dev=APP"});
  TermSession& s = *session;
  ASSERT_TRUE(open_all_captures(s, 2)) << s.screen_text();
  LinePeer far(pair.far());
  int app = open_app(dir.file("APP"), 57600, true);
  ASSERT_GE(app, 0);
  ASSERT_TRUE(s.wait_until([&](const TermSession&) {
    std::string a = run("stty -a -F " + pair.dev());
    return a.find("speed 57600") != std::string::npos && a.find(" cstopb") != std::string::npos;
  }, 3000)) << run("stty -a -F " + pair.dev());

  const std::string request = "READ 0042?", reply = "VALUE 1234!";
  double request_at = calendar_now();
  ASSERT_EQ(write(app, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  EXPECT_EQ(receive(far.fd(), request.size()), request) << "the device receives exactly the request";
  // A device replies once the request has crossed the line: by then the
  // monitor has heard it. (A socat pair has no line time; were the reply
  // sent at once, both would be paced at once and interleave on screen.)
  int line_row = default_status_row(2, 0), app_row = default_status_row(2, 1);
  ASSERT_TRUE(s.wait_until([&](const TermSession& t) {
    return rows(t, line_row + 1, app_row - 1).find(request) != std::string::npos;
  })) << s.screen_text();
  double reply_at = calendar_now();
  ASSERT_EQ(write(far.fd(), reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  EXPECT_EQ(receive(app, reply.size()), reply) << "the application receives the reply";

  ASSERT_TRUE(s.wait_until([&](const TermSession& t) {
    std::string combined = rows(t, app_row + 1, 22);
    size_t q = combined.find(request), a = combined.find(reply);
    return q != std::string::npos && a != std::string::npos && q < a;
  })) << s.screen_text();
  EXPECT_NE(rows(s, 1, line_row - 1).find(reply), std::string::npos) << "COM1 hears the line";
  EXPECT_EQ(rows(s, 1, line_row - 1).find(request), std::string::npos);
  EXPECT_NE(rows(s, line_row + 1, app_row - 1).find(request), std::string::npos) << "COM2 hears the application";
  EXPECT_EQ(rows(s, line_row + 1, app_row - 1).find(reply), std::string::npos);
  close(app);
  quit();

  auto bytes = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
  EXPECT_EQ(read_bytes(dir.file("CAPMON1.TXT")), bytes(reply));
  EXPECT_EQ(read_bytes(dir.file("CAPMON2.TXT")), bytes(request));
  EXPECT_EQ(read_bytes(dir.file("CAPMRG.TXT")), bytes(request + reply)) << "in arrival order";
  std::vector<uint8_t> split[4];
  ASSERT_TRUE(split_merged(read_bytes(dir.file("CAPMRG.TXT")), read_bytes(dir.file("CAPMRG.MRG")), split));
  EXPECT_EQ(split[0], bytes(reply));
  EXPECT_EQ(split[1], bytes(request));
  // Each direction's time file: the gap from request to reply as it was.
  double heard_request = first_byte_time(dir.file("CAPMON2.TIM")), heard_reply = first_byte_time(dir.file("CAPMON1.TIM"));
  ASSERT_GT(heard_request, 0);
  ASSERT_GT(heard_reply, 0);
  EXPECT_GT(heard_reply, heard_request);
  EXPECT_NEAR(heard_reply - heard_request, reply_at - request_at, testing_support::time_tolerance_s)
      << "request at " << heard_request << ", reply at " << heard_reply;
}

// The device streams while the application closes and reopens the link
// three times: the monitor goes on, and COM1's capture holds every byte.
TEST_F(TapMonitor, TheApplicationComesAndGoesWhileTheDeviceStreams) {
  launch({"--tap", "dev=APP"});
  TermSession& s = *session;
  ASSERT_TRUE(open_all_captures(s, 2)) << s.screen_text();
  LinePeer far(pair.far());
  far.start_random(5, 5760, false);
  size_t app_got = 0;
  for (int round = 0; round < 3; ++round) {
    int app = open_app(dir.file("APP"), 57600, false);
    ASSERT_GE(app, 0);
    double end = monotonic_seconds() + 0.4;
    while (monotonic_seconds() < end) {
      far.step();
      s.pump(2);
      char buf[4096];
      ssize_t n;
      while ((n = read(app, buf, sizeof buf)) > 0) app_got += static_cast<size_t>(n);
    }
    close(app);
    end = monotonic_seconds() + 0.2;
    while (monotonic_seconds() < end) {
      far.step();
      s.pump(2);
    }
  }
  far.stop_sending();
  const std::vector<uint8_t> sent = far.sent();
  ASSERT_TRUE(s.wait_until([&](const TermSession& t) { return shown_count(t, 2, 0) == static_cast<long>(sent.size()); }))
      << s.screen_text() << " sent " << sent.size();
  quit();
  EXPECT_GT(app_got, 0u);
  EXPECT_LT(app_got, sent.size()) << "what came while nobody held the link was not for the application";
  EXPECT_EQ(read_bytes(dir.file("CAPMON1.TXT")), sent);
}

// The monitor runs its ports at 115200 8N1; the application sets 57600 and
// two stop bits: both tap ports' status rows say so and that they only
// listen, and the wiring page gives both ports the application's settings.
TEST_F(TapMonitor, TheApplicationsSettingsShowOnTheStatusRowsAndTheWiringPage) {
  launch({"--tap", "dev=APP"});
  TermSession& s = *session;
  int line_row = default_status_row(2, 0), app_row = default_status_row(2, 1);
  int app = open_app(dir.file("APP"), 57600, true);
  ASSERT_GE(app, 0);
  ASSERT_TRUE(s.wait_until([&](const TermSession& t) {
    return t.row_cp437(line_row).find("tap line 57600 8N2 listening") != std::string::npos &&
           t.row_cp437(app_row).find("tap app 57600 8N2 listening") != std::string::npos;
  })) << s.screen_text();
  s.send(keys::alt('w'));
  // Each port's block is five rows under the title; its fifth is what was applied.
  ASSERT_TRUE(s.wait_until([](const TermSession& t) {
    return t.row_cp437(5).rfind("   applied   57600 baud 8N2", 0) == 0 &&
           t.row_cp437(10).rfind("   applied   57600 baud 8N2", 0) == 0;
  })) << s.screen_text();
  s.send("q");
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return !t.screen_contains("Wiring of the ports"); })) << s.screen_text();
  close(app);
  quit();
}

// Typed keys: on a listen-only tap they reach neither side; with injection
// (the wiring file's "inject") they reach the side the port names.
TEST_F(TapMonitor, TypedKeysAreSentOnlyWithInjection) {
  launch({"--tap", "dev=APP"});
  LinePeer far(pair.far());
  int app = open_app(dir.file("APP"), 115200, false);
  ASSERT_GE(app, 0);
  session->send("abc");
  session->send(keys::down);
  session->send("xyz");
  ASSERT_TRUE(monitor_took_keys(*session)) << session->screen_text();
  // A marker through the tap each way, after the keys: each side hears the
  // other's marker and nothing typed before it.
  ASSERT_EQ(write(app, "!", 1), 1);
  EXPECT_EQ(receive(far.fd(), 1), "!");
  ASSERT_EQ(write(far.fd(), "?", 1), 1);
  EXPECT_EQ(receive(app, 1), "?");
  close(app);
  quit();

  std::ofstream(dir.file("tapline.ports")) << "0x3F8 4 tap:./dev=APP,inject\n0x2F8 3 tap-app:APP,inject\n";
  launch({});
  app = open_app(dir.file("APP"), 115200, false);
  ASSERT_GE(app, 0);
  session->pump(100);
  session->send("abc");
  EXPECT_EQ(receive(app, 3), "abc") << "typed on the line side: to the application";
  session->send(keys::down);
  session->send("xyz");
  EXPECT_EQ(receive(far.fd(), 3), "xyz") << "typed on the application side: to the line";
  ASSERT_EQ(write(far.fd(), "?", 1), 1);
  EXPECT_EQ(receive(app, 1), "?") << "the application hears the line's marker and nothing typed before it";
  close(app);
  quit();
}

}  // namespace
