// The real monitor on a terminal tells on a port's status row what its line
// is doing when it does not work: a device path that is not there yet, a TCP
// peer that refuses, a device another program holds; and the settings come
// back once the line works.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "remote_support.h"
#include "tests/support/term_session.h"

namespace {

using namespace remote_test;
using namespace std::chrono_literals;
using testing_support::ScratchDir;
using testing_support::TermOptions;
using testing_support::TermSession;
using Clock = std::chrono::steady_clock;

// Port 0's status row with the default two windows, and its right-hand part
// as the settings leave it while the line works.
constexpr int STATUS_ROW = 10;
const std::string WORKING_COM1 = "       H=N I=04   03F8,1200,N,8,1";

std::string right_part(const TermSession& s) { return s.row_cp437(STATUS_ROW).substr(47); }

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Waits until the status row's right-hand part ends with `text`; false after
// the time is up.
bool notice_shows(TermSession& s, const std::string& text, int ms) {
  return s.wait_until([&](const TermSession& t) { return ends_with(right_part(t), text); }, ms);
}

bool settings_show(TermSession& s, int ms) {
  return s.wait_until([&](const TermSession& t) { return right_part(t) == WORKING_COM1; }, ms);
}

void exit_monitor(TermSession& s) {
  s.send(testing_support::keys::alt('x'));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
}

TEST(LineStateOnTerminal, AMissingDeviceIsNamedUntilItAppearsAndACableThatCameBackSaysSo) {
  ScratchDir device_dir;
  PtyDevice dev{device_dir, {}, -1};
  MonitorDir m("0x3F8 4 " + dev.device() + "\n0x2F8 3 pty:COM2\n");
  TermSession s(m.options());
  ASSERT_TRUE(s.wait_for_text("Alt-X", 5000));
  ASSERT_TRUE(notice_shows(s, "device: not found, retrying", 2000)) << s.screen_text();
  EXPECT_EQ(s.pc_attribute(STATUS_ROW, 79), 0x74);
  EXPECT_EQ(s.row_cp437(20).substr(65), "02F8,1200,N,8,1");  // a pty nobody holds is no alarm

  ASSERT_TRUE(dev.plug());
  auto plugged = Clock::now();
  // A retry a second; ten times that holds on a busy machine (the retry's
  // own timing is the backends' business, on the machine's clock).
  ASSERT_TRUE(settings_show(s, 10000)) << s.screen_text();
  EXPECT_LE(Clock::now() - plugged, 10000ms);
  EXPECT_EQ(s.pc_attribute(STATUS_ROW, 79), 0x31);

  dev.unplug();
  ASSERT_TRUE(notice_shows(s, "device: unplugged, retrying", 3000)) << s.screen_text();
  ASSERT_TRUE(dev.plug());
  ASSERT_TRUE(notice_shows(s, "device: reconnected", 2000)) << s.screen_text();
  EXPECT_TRUE(settings_show(s, 5000)) << s.screen_text();
  exit_monitor(s);
}

TEST(LineStateOnTerminal, ATcpPortNobodyListensOnIsRefusedUntilAPeerListens) {
  int port = free_tcp_port();
  ASSERT_GT(port, 0);
  const std::string wiring = "tcp:127.0.0.1:" + std::to_string(port);
  MonitorDir m("0x3F8 4 " + wiring + "\n");
  TermSession s(m.options());
  ASSERT_TRUE(s.wait_for_text("Alt-X", 5000));
  ASSERT_TRUE(notice_shows(s, wiring + ": refused", 2000)) << s.screen_text();
  EXPECT_EQ(s.pc_attribute(STATUS_ROW, 79), 0x74);

  ScratchDir peer_dir;
  Child peer;
  ASSERT_TRUE(peer.start({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", "EXEC:cat"},
                         peer_dir.file("socat.log")));
  ASSERT_TRUE(wait_for_listener(port, 5s));
  EXPECT_TRUE(settings_show(s, 3000)) << s.screen_text();
  exit_monitor(s);
}

TEST(LineStateOnTerminal, ADeviceHeldByAnotherProgramNamesThatProgramUntilItLetsGo) {
  ScratchDir device_dir;
  PtyDevice dev{device_dir, {}, -1};
  ASSERT_TRUE(dev.plug());
  TermOptions picocom_options;
  picocom_options.path = "/usr/bin/picocom";
  picocom_options.args = {dev.device()};
  picocom_options.cwd = device_dir.path();
  TermSession picocom(picocom_options);
  ASSERT_TRUE(picocom.wait_for_text("Terminal ready", 5000)) << picocom.screen_text();

  MonitorDir m("0x3F8 4 " + dev.device() + "\n");
  TermSession s(m.options());
  ASSERT_TRUE(s.wait_for_text("Alt-X", 5000));
  const std::string held = "device: held by picocom (" + std::to_string(picocom.pid()) + ")";
  ASSERT_TRUE(notice_shows(s, held, 2000)) << s.screen_text();

  picocom.send("\x01\x18");  // C-a C-x: picocom ends and lets the device go
  ASSERT_TRUE(picocom.wait_exit(5000));
  EXPECT_TRUE(settings_show(s, 3000)) << s.screen_text();
  exit_monitor(s);
}

TEST(LineStateOnTerminal, ADeviceTheUserMayNotOpenNamesTheGroupThatWould) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the monitor as another user";
  ScratchDir device_dir;
  PtyDevice dev{device_dir, {}, -1};
  ASSERT_TRUE(dev.plug());
  struct stat st;
  ASSERT_EQ(stat(dev.device().c_str(), &st), 0);
  ASSERT_EQ(st.st_mode & 077, 0u) << "a pseudo-terminal only its owner opens";
  struct group* g = getgrgid(st.st_gid);
  ASSERT_NE(g, nullptr);
  MonitorDir m("0x3F8 4 " + dev.device() + "\n");
  chmod(device_dir.path().c_str(), 0755);
  chmod(m.dir.path().c_str(), 0777);
  TermOptions o = m.options();
  o.args = {"--reuid=65534", "--regid=65534", "--clear-groups", o.path};
  o.path = "/usr/bin/setpriv";
  TermSession s(o);
  ASSERT_TRUE(s.wait_for_text("Alt-X", 5000)) << s.screen_text();
  EXPECT_TRUE(notice_shows(s, "permission denied (group " + std::string(g->gr_name) + ")", 2000)) << s.screen_text();
  exit_monitor(s);
}

}  // namespace
