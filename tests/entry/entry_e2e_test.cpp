// The real programs from a script or a pipe (no terminal at all) for help
// and version, and the monitor wired from its command line to a device.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/entry/plain_run.h"
#include "tests/support/line_peer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/term_session.h"

namespace {

using testing_support::TermOptions;
using testing_support::TermSession;
namespace keys = testing_support::keys;

TEST(EntryWithoutTerminal, HelpAndVersionPrintALineEndedTextAndExitZero) {
  const struct { const char* program; const char* arg; const char* starts; } cases[] = {
      {TAPLINE_EXE, "--help", "Usage: tapline "},
      {TAPLINE_EXE, "-h", "Usage: tapline "},
      {TAPLINE_EXE, "--version", "tapline "},
      {TAPRDR_EXE, "--help", "Usage: taprdr "},
      {TAPRDR_EXE, "--version", "taprdr "},
  };
  for (const auto& c : cases) {
    entry_test::PlainRun r = entry_test::run_plain(c.program, {c.arg});
    ASSERT_TRUE(r.finished) << c.program << " " << c.arg;
    EXPECT_EQ(r.status, 0) << c.program << " " << c.arg;
    EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n') << c.program << " " << c.arg;
    EXPECT_EQ(r.err, "");
  }
  entry_test::PlainRun r = entry_test::run_plain(TAPLINE_EXE, {"--bogus"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("tapline: unknown option '--bogus'\nUsage: tapline ", 0), 0u) << r.err;
  // Five wirings are one more than there are ports: nothing starts, nothing
  // is dropped without a word.
  testing_support::ScratchDir dir;
  r = entry_test::run_plain(TAPLINE_EXE, {"--headless", "pty:A", "pty:B", "pty:C", "pty:D", "pty:E"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("tapline: at most four ports (a tap takes two); 5 were given\n", 0), 0u) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A pseudo-terminal pair made by socat stands for a serial device: the
// monitor opens one end by the path given on its command line, a peer
// writes into the other, and COM1's window shows what it wrote.
TEST(EntryWiring, ADevicePathOnTheCommandLineReceivesOnCom1) {
  if (access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "needs socat";
  testing_support::ScratchDir dir;
  std::string device = dir.file("serial-link"), far = dir.file("far");
  pid_t socat = fork();
  ASSERT_GE(socat, 0);
  if (socat == 0) {
    execl("/usr/bin/socat", "socat", ("pty,raw,echo=0,link=" + device).c_str(),
          ("pty,raw,echo=0,link=" + far).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } reaper{socat};
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  struct stat st;
  while ((stat(device.c_str(), &st) != 0 || stat(far.c_str(), &st) != 0) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(stat(far.c_str(), &st), 0) << "socat made no links";

  TermOptions o;
  o.path = TAPLINE_EXE;
  o.cwd = dir.path();
  o.args = {device};
  TermSession s(o);
  ASSERT_TRUE(s.wait_for_text("Alt-X Exit")) << s.screen_text();
  ASSERT_TRUE(s.wait_for_text("03F8,1200,N,8,1")) << s.screen_text();
  EXPECT_NE(access(dir.file("COM1").c_str(), F_OK), 0) << "the built-in wiring was not used";
  testing_support::LinePeer peer(far);
  peer.send_now("hello from the far end");
  ASSERT_TRUE(s.wait_until([&](const TermSession& t) {
    peer.step();
    return t.row_cp437(1).find("hello from the far end") != std::string::npos;
  })) << s.screen_text();
  s.send(keys::alt('x'));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
}

}  // namespace
