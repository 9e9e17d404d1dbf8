// The monitor as Wireshark's extcap program, called as Wireshark calls it:
// through a link in an extcap folder, first to list its interface, link
// type and configuration, then to capture into a FIFO that Wireshark (here
// tshark, capturing from the FIFO) reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/app_link.h"
#include "tests/support/capture_run.h"
#include "tests/support/headless_run.h"
#include "tests/support/line_peer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/socat_pair.h"
#include "tests/support/tshark_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::string output_of(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  int s = p ? pclose(p) : -1;
  if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

class Extcap : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(TAPLINE_EXE, fs::path(dir.path()) / "tapline");
    write_capture_config(dir.path(), 2, 9600, "NN");
    fs::create_directory(dir.file("extcap"));
    fs::create_symlink("../tapline", dir.file("extcap/tapline"));
  }
  std::string call(const std::string& args, int* status = nullptr) {
    return output_of("cd '" + dir.path() + "' && ./extcap/tapline " + args + " 2>&1", status);
  }
  ScratchDir dir;
};

TEST_F(Extcap, TheQueriesAnswerInTheLinesWiresharkReads) {
  int status = -1;
  std::string interfaces = call("--extcap-interfaces --extcap-version=4.0", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(interfaces.rfind("extcap {version=", 0), 0u) << interfaces;
  EXPECT_NE(interfaces.find("\ninterface {value=tapline}{display="), std::string::npos) << interfaces;

  std::string dlts = call("--extcap-dlts --extcap-interface tapline", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dlts, "dlt {number=147}{name=USER0}{display=Serial line bytes (user link type 0)}\n");

  std::string config = call("--extcap-interface=tapline --extcap-config", &status);
  EXPECT_EQ(status, 0);
  for (const char* option : {"--wiring", "--tap", "--ports", "--config", "--baud", "--format", "--flow", "--pcap-link",
                             "--frame-gap", "--log-dir"})
    EXPECT_NE(config.find(std::string("{call=") + option + "}"), std::string::npos) << option << "\n" << config;
  // Every line is one of the kinds Wireshark knows, each field {key=value}.
  size_t start = 0;
  while (start < config.size()) {
    size_t end = config.find('\n', start);
    std::string line = config.substr(start, end - start);
    EXPECT_TRUE(line.rfind("arg {number=", 0) == 0 || line.rfind("value {arg=", 0) == 0) << line;
    EXPECT_EQ(line.back(), '}') << line;
    start = end + 1;
  }
}

TEST_F(Extcap, ACaptureRunsHeadlessIntoWiresharksFifoWithTheSettingsBesideTheRealProgram) {
  SocatPair pair(dir.path());
  ASSERT_EQ(::mkfifo(dir.file("wireshark_fifo").c_str(), 0600), 0);
  HeadlessRun run(dir.file("extcap/tapline"), dir.path(),
                  {"--capture", "--extcap-interface", "tapline", "--fifo", "wireshark_fifo", "--tap", "dev=APP",
                   "--pcap-link", "rtac"});
  ASSERT_TRUE(wait_for(5, [&] { return fs::exists(dir.file("APP")); })) << run.errors();
  std::string out = dir.file("tshark.txt");
  std::string cmd = "tshark -l -i '" + dir.file("wireshark_fifo") + "' -a packets:2 -T fields -E separator='|' "
                    "-e frame.interface_name -e frame.interface_description -e rtacser.eventtype -e rtacser.dtr "
                    "-e rtacser.rts -e data >'" + out + "' 2>'" + out + ".err' &";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_TRUE(wait_for(20, [&] {
    std::vector<uint8_t> e = read_bytes(out + ".err");
    return std::string(e.begin(), e.end()).find("Capture started") != std::string::npos;
  }));
  LinePeer far(pair.far());
  int app = open_app_link(dir.file("APP"), 9600, false);
  ASSERT_GE(app, 0);
  std::string request = modbus_frame(1, 3, std::string("\x00\x00\x00\x01", 4));
  ASSERT_EQ(::write(app, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string heard;
  ASSERT_TRUE(wait_for(5, [&] {
    char buf[64];
    ssize_t n;
    while ((n = ::read(far.fd(), buf, sizeof buf)) > 0) heard.append(buf, static_cast<size_t>(n));
    return heard.size() >= request.size();
  }));
  // The device answers once the monitor has the request, as a device's
  // turnaround would leave it time to.
  EXPECT_TRUE(wait_for(10, [&] { return read_bytes(out).size() > 0; }));
  far.send_now("OK");
  far.step();
  std::string rows;
  EXPECT_TRUE(wait_for(10, [&] {
    std::vector<uint8_t> b = read_bytes(out);
    rows.assign(b.begin(), b.end());
    return std::count(rows.begin(), rows.end(), '\n') >= 2;
  })) << rows;
  ::close(app);
  run.signal(SIGTERM);
  int status = -1;
  EXPECT_TRUE(run.wait_exit(10, status));
  // Wireshark stops it so and shows anything on standard error as an error.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run.errors(), "");

  std::vector<std::string> lines;
  for (size_t s = 0, e; (e = rows.find('\n', s)) != std::string::npos; s = e + 1) lines.push_back(rows.substr(s, e - s));
  ASSERT_EQ(lines.size(), 2u) << rows;
  std::string hex;
  for (unsigned char c : request) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  // COM2 hears the application; the interface says the rate the settings
  // beside the real program give, found through the link.
  EXPECT_EQ(lines[0].substr(0, 5), "COM2|") << lines[0];
  EXPECT_NE(lines[0].find("9600 8N1"), std::string::npos) << lines[0];
  // Data, with the lines the monitor's UART raised: DTR and RTS.
  EXPECT_NE(lines[0].find("|0x02|1|1|"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("|" + hex), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].substr(0, 5), "COM1|") << lines[1];
  EXPECT_NE(lines[1].find("|4f4b"), std::string::npos) << lines[1];
  EXPECT_FALSE(fs::exists(dir.file("logs")));
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_NE(e.path().extension(), ".TXT") << "no capture files without a capture directory: " << e.path();
}

}  // namespace
