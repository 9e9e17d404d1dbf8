// The service unit of the repository: systemd reads it without a complaint
// (with the built monitor in place of the installed one, and without the
// manual pages, which are not installed here), and the monitor runs on the
// command line the unit starts it with.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/headless_run.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace testing_support;

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) text.replace(at, what.size(), with);
  return text;
}

// The line of the unit that starts with key, without key and its line end.
std::string unit_line(const std::string& unit, const std::string& key) {
  size_t at = unit.find("\n" + key);
  if (at == std::string::npos) return {};
  at += 1 + key.size();
  return unit.substr(at, unit.find('\n', at) - at);
}

std::string unit_text() {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/../systemd/tapline@.service");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ServiceUnit, SystemdVerifiesAnInstanceOfIt) {
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) GTEST_SKIP() << "no systemd-analyze here";
  std::string unit = unit_text();
  ASSERT_NE(unit.find("ExecStart=/usr/bin/tapline --headless"), std::string::npos);
  unit = replaced(unit, "/usr/bin/tapline", TAPLINE_EXE);
  unit = replaced(unit, "Documentation=" + unit_line(unit, "Documentation=") + "\n", "");
  ScratchDir dir;
  std::ofstream(dir.file("tapline@cabinet.service")) << unit;
  std::string command = "cd " + dir.path() + " && systemd-analyze verify ./tapline@cabinet.service > verify.out 2>&1";
  int rc = std::system(command.c_str());
  std::ifstream out(dir.file("verify.out"));
  std::ostringstream said;
  said << out.rdbuf();
  EXPECT_EQ(rc, 0) << said.str();
  EXPECT_EQ(said.str(), "");
}

TEST(ServiceUnit, TheMonitorRunsWithItsCommandLine) {
  std::string unit = unit_text();
  std::string args = unit_line(unit, "ExecStart=/usr/bin/tapline ");
  ASSERT_FALSE(args.empty());
  ScratchDir dir;
  // The specifiers as systemd fills them in for tapline@cabinet, under the
  // scratch directory.
  args = replaced(args, "%i", "cabinet");
  args = replaced(args, "%S", dir.file("lib"));
  args = replaced(args, "%t", dir.file("run"));
  args = replaced(args, "/etc/", dir.file("etc") + "/");
  std::filesystem::create_directories(dir.file("lib/tapline/cabinet"));
  std::filesystem::create_directories(dir.file("run/tapline"));
  std::filesystem::create_directories(dir.file("etc/tapline"));
  std::ofstream(dir.file("etc/tapline/cabinet.ports")) << "0x3F8 4 pty:COM1\n";
  // The broker's options come from the environment file, as systemd reads
  // it: $TAPLINE_MQTT unquoted is split into words.
  SKIP_WITHOUT_MQTT();
  testing_support::MqttBroker broker(dir.path());
  std::string env_line = "TAPLINE_MQTT=--mqtt " + broker.url() + " --mqtt-topic lab/cabinet";
  std::ofstream(dir.file("etc/tapline/cabinet.env")) << env_line << "\n";
  ASSERT_NE(unit.find("EnvironmentFile=-/etc/tapline/%i.env"), std::string::npos);
  std::vector<std::string> argv;
  std::istringstream words(args);
  for (std::string w; words >> w;) {
    if (w != "$TAPLINE_MQTT") {
      argv.push_back(w);
      continue;
    }
    std::istringstream value(env_line.substr(env_line.find('=') + 1));
    for (std::string v; value >> v;) argv.push_back(v);
  }
  HeadlessRun run(TAPLINE_EXE, dir.file("lib/tapline/cabinet"), argv);
  ASSERT_TRUE(wait_for(10, [&] {
    return std::filesystem::exists(dir.file("run/tapline/cabinet/events")) &&
           run.errors().find("ALL: capture started: " + dir.file("lib/tapline/cabinet/ALL-")) != std::string::npos;
  })) << args << "\n" << run.errors();
  ASSERT_TRUE(wait_for(10, [&] { return testing_support::mqtt_retained(broker, "lab/cabinet/status") == "online"; }))
      << run.errors();
  run.signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(run.wait_exit(10, status));
  EXPECT_EQ(status, 143) << "listed in SuccessExitStatus";
  EXPECT_NE(unit.find("SuccessExitStatus=143"), std::string::npos);
}

}  // namespace
