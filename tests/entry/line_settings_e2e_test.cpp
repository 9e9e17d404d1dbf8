// Line settings given on the command line and with a wiring, as a user
// meets them: the lines the monitor opens run at them (read back from the
// devices themselves), the status rows and the log show them, and the
// settings file keeps its own values for them unless a form changed them.
#include <gtest/gtest.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "monitor/config_file.h"
#include "monitor/port_rec.h"
#include "tests/support/capture_run.h"
#include "tests/support/headless_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/term_session.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// A pseudo-terminal standing for a serial device: the monitor opens the
// path of its terminal side as it opens /dev/ttyUSB0.
struct FakeDevice {
  FakeDevice() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    path = ::ptsname(master);
  }
  ~FakeDevice() {
    if (master >= 0) ::close(master);
  }
  // What the device's line runs at now, as the kernel holds it: read on the
  // path the monitor opened, or (where the monitor holds it exclusively) on
  // the other side, which reads the same settings.
  bool settings(termios2& t) const {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    bool ok = ::ioctl(fd >= 0 ? fd : master, TCGETS2, &t) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
  }
  int master = -1;
  std::string path;
};

// What a pseudo-terminal keeps of what the monitor set: the rate and the
// handshake (the kernel makes every pseudo-terminal 8 bits without parity,
// so the format is read from the log, which says what the UART applied).
bool runs_at(const FakeDevice& d, speed_t rate, bool rts_cts) {
  termios2 t{};
  if (!d.settings(t)) return false;
  return t.c_ospeed == rate && ((t.c_cflag & CRTSCTS) != 0) == rts_cts;
}

std::string describe(const FakeDevice& d) {
  termios2 t{};
  if (!d.settings(t)) return d.path + ": cannot be read";
  return d.path + ": " + std::to_string(t.c_ospeed) + " cflag " + std::to_string(t.c_cflag);
}

std::string log_of(const HeadlessRun& run) { return run.errors(); }

// Four device wirings on the command line, no settings file anywhere: four
// ports (not the default two), each line at --baud or at its own options;
// 56000 is made as the UART makes it (57600), 230400 is run as given.
TEST(LineSettingsOnTheCommandLine, FourWiringsRunTheirLinesAtTheGivenSettingsHeadless) {
  FakeDevice dev[4];
  for (const FakeDevice& d : dev) ASSERT_FALSE(d.path.empty());
  ScratchDir dir;
  fs::copy_file(TAPLINE_EXE, dir.file("tapline"));
  HeadlessRun run(dir.file("tapline"), dir.path(),
                  {"--headless", "--log-dir", "logs", "-b", "115200", "--format", "8N1", dev[0].path,
                   dev[1].path + ",format=7E2", dev[2].path + ",rate=230400,flow=H", dev[3].path + ",rate=56000"});
  const speed_t rates[4] = {115200, 115200, 230400, 57600};
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(wait_for(10, [&] { return runs_at(dev[i], rates[i], i == 2); })) << describe(dev[i]) << "\n"
                                                                                  << log_of(run);
  // The log says how each line runs when it comes up.
  const char* says[4] = {": up, 115200 8N1", ": up, 115200 7E2", ": up, 230400 8N1", ": up, 57600 8N1"};
  for (int i = 0; i < 4; ++i) {
    std::string line = "COM" + std::to_string(i + 1) + " " + dev[i].path + says[i];
    EXPECT_TRUE(wait_for(10, [&] { return log_of(run).find(line) != std::string::npos; })) << line << "\n"
                                                                                          << log_of(run);
  }
  // Every port is captured, COM4 too.
  EXPECT_TRUE(wait_for(10, [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir.file("logs")))
      n += e.path().extension() == ".TXT" ? 1 : 0;
    return n == 5;
  }));
  run.signal(SIGTERM);
  int status = -1;
  ASSERT_TRUE(run.wait_exit(10, status));
  EXPECT_EQ(status, 128 + SIGTERM) << log_of(run);
  EXPECT_FALSE(fs::exists(dir.file("tapline.CFG"))) << "an unattended run saves no settings";
}

// The wiring file carries settings for any kind of wiring; --baud fills in
// what a wiring leaves out. A port nothing is wired to gets no capture.
TEST(LineSettingsOnTheCommandLine, TheWiringFileCarriesThemTooAndUnwiredPortsGetNoFiles) {
  FakeDevice dev;
  ASSERT_FALSE(dev.path.empty());
  ScratchDir dir;
  fs::copy_file(TAPLINE_EXE, dir.file("tapline"));
  std::ofstream(dir.file("tapline.ports")) << "0x3F8 4 " << dev.path << ",rate=19200,format=8O1\n"
                                            << "0x3E8 5 pty:OTHER,flow=X\n";
  write_capture_config(dir.path(), 3, 1200, "NNNN");
  HeadlessRun run(dir.file("tapline"), dir.path(), {"--headless", "--log-dir", "logs", "--baud=38400"});
  EXPECT_TRUE(wait_for(10, [&] { return runs_at(dev, 19200, false); })) << describe(dev);
  EXPECT_TRUE(wait_for(10, [&] { return log_of(run).find(dev.path + ": up, 19200 8O1") != std::string::npos; }))
      << log_of(run);
  run.signal(SIGTERM);
  int status = -1;
  ASSERT_TRUE(run.wait_exit(10, status));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.file("logs")))
    if (e.path().extension() == ".TXT") names.push_back(e.path().filename().string().substr(0, 4));
  std::sort(names.begin(), names.end());
  // Port 2 (0x2F8) has no UART in this wiring.
  EXPECT_EQ(names, (std::vector<std::string>{"ALL-", "COM1", "COM3"})) << log_of(run);
}

// The settings block of port i of a saved file, as the monitor reads it.
PortRec saved_port(const std::string& path, int i, int16_t* count) {
  set_defaults();
  EXPECT_EQ(load_config(path.c_str()), 0) << path;
  *count = port_count;
  return ports[i];
}

// Alt-X after a run with command-line settings: what the run gave is not
// saved, what a committed form changed is; the number of ports only through
// the count form.
TEST(LineSettingsOnTheCommandLine, TheSaveKeepsTheFilesValuesUnlessAFormChangedThem) {
  namespace keys = testing_support::keys;
  struct Case {
    const char* what;
    std::vector<std::string> keys;  // after the start
    char parity;                    // saved for port 1
    int16_t word, count;
    int16_t bottom;                 // of port 1's window: 9 of two windows, 5 of three
  };
  const std::string tab(keys::tab);
  const std::string parity_o = tab + tab + tab + "O" + std::string(keys::enter);
  const Case cases[] = {
      {"no form", {}, 'N', 8, 2, 9},
      {"parity changed in the port form", {keys::alt('p'), parity_o}, 'O', 8, 2, 9},
      {"the count form committed", {keys::alt('n'), std::string(keys::enter)}, 'N', 8, 3, 5},
      {"the windows resized with Alt-S", {keys::alt('s'), std::string(keys::enter)}, 'N', 8, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TermOptions o = monitor_copy_in(dir.path(), 2, 9600, "NNNN");
    o.args = {"-b", "115200", "--format", "7E1", "loopback", "loopback", "loopback"};
    {
      TermSession s(o);
      ASSERT_TRUE(s.wait_for_text("Alt-X Exit")) << s.screen_text();
      // Three ports, each at the run's settings on its status row.
      for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(s.wait_until([&](const TermSession& t) {
          return t.row_cp437(default_status_row(3, i)).find(",115200,E,7,1") != std::string::npos;
        })) << s.screen_text();
      EXPECT_FALSE(s.screen_contains("Can not set UART")) << s.screen_text();
      EXPECT_FALSE(s.screen_contains("Monitor 4")) << s.screen_text();
      for (const std::string& k : c.keys) {
        s.send(k);
        if (k == keys::alt('p')) {
          ASSERT_TRUE(s.wait_for_text("Parity: E")) << s.screen_text();
        }
        if (k == keys::alt('n')) {
          ASSERT_TRUE(s.wait_for_text("Number of ports (1 - 4): 3")) << s.screen_text();
        }
        if (k == keys::alt('s')) {
          ASSERT_TRUE(s.wait_for_text("ENTER to complete")) << s.screen_text();
        }
      }
      if (c.parity == 'O') {
        EXPECT_TRUE(s.wait_until([&](const TermSession& t) {
          return t.row_cp437(default_status_row(3, 0)).find(",115200,O,7,1") != std::string::npos;
        })) << s.screen_text();
      }
      s.send(keys::alt('x'));
      ASSERT_TRUE(s.wait_exit());
      EXPECT_EQ(s.exit_status(), 0);
    }
    int16_t count = 0;
    PortRec p = saved_port(dir.file("tapline.CFG"), 0, &count);
    EXPECT_EQ(p.baud, 9600);
    EXPECT_EQ(p.parity, c.parity);
    EXPECT_EQ(p.word, c.word);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(p.bottom, c.bottom);
    PortRec third = saved_port(dir.file("tapline.CFG"), 2, &count);
    EXPECT_EQ(third.baud, 9600) << "a port beyond the file's count keeps its value too";
  }
}

}  // namespace
