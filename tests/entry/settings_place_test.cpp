// Where the programs keep their settings: beside the executable, in the
// user's settings directory for an installed copy, or where --config says; and that nothing in the settings file's place can
// make a program wait.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_dir.h"
#include "tests/support/term_session.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TermOptions;
using testing_support::TermSession;
namespace keys = testing_support::keys;

bool shows(TermSession& s, const std::string& text) { return s.wait_for_text(text); }

// Three ports through the count form, then Alt-X: a setting that only a
// settings file read at the next start brings back.
void set_three_ports_and_exit(TermSession& s) {
  ASSERT_TRUE(shows(s, "Alt-X Exit")) << s.screen_text();
  ASSERT_FALSE(s.screen_text().find("Monitor 3") != std::string::npos);
  s.send(keys::alt('n'));
  ASSERT_TRUE(shows(s, "Number of ports (1 - 4): 2"));
  s.send("3" + std::string(keys::enter));
  ASSERT_TRUE(shows(s, "Monitor 3"));
  s.send(keys::alt('x'));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
}

// A wiring file of four loopback UARTs at the default places, so that the
// number of ports is the settings' (wirings on the command line would set
// it for the run).
std::string loopback_ports(const std::string& path) {
  std::ofstream(path) << "0x3F8 4 loopback\n0x2F8 3 loopback\n0x3E8 5 loopback\n0x2E8 2 loopback\n";
  return path;
}

int stored_port_count(const std::string& path) {
  std::vector<uint8_t> b = testing_support::read_bytes(path);
  return b.size() >= 2 ? b[0] | b[1] << 8 : -1;
}

std::string file_text(const std::string& path) {
  std::vector<uint8_t> b = testing_support::read_bytes(path);
  return std::string(b.begin(), b.end());
}

// The programs installed into a prefix and run by whoever runs the test,
// root included, with HOME set and no XDG_CONFIG_HOME: the mark the install
// lays beside them, not the right to write there, sends their settings to
// ~/.config/tapline. The service unit starts the monitor of that prefix.
TEST(SettingsPlace, AnInstalledMonitorKeepsItsSettingsInTheUserDirectory) {
  testing_support::ScratchDir dir;
  std::string prefix = dir.file("prefix");
  std::string install = "cmake --install " + std::string(BUILD_DIR) + " --prefix " + prefix + " >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  std::string exe = prefix + "/bin/tapline";
  ASSERT_TRUE(fs::exists(exe));
  for (const char* page : {"/share/man/man1/tapline.1", "/share/man/man1/taprdr.1", "/share/man/man1/tapports.1",
                           "/share/man/man5/tapline.ports.5", "/lib/systemd/system/tapline@.service",
                           "/share/tapline/installed"})
    EXPECT_TRUE(fs::exists(prefix + page)) << page;
  std::string unit = file_text(prefix + "/lib/systemd/system/tapline@.service");
  EXPECT_NE(unit.find("\nExecStart=" + exe + " --headless "), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nUMask=0027\n"), std::string::npos);
  ASSERT_EQ(access((prefix + "/bin").c_str(), W_OK), 0) << "the directory is writable: the mark decides";

  std::string home = dir.file("home"), work = dir.file("work");
  fs::create_directory(home);
  fs::create_directory(work);
  TermOptions o;
  o.cwd = work;
  o.env = {"XDG_CONFIG_HOME", "HOME=" + home};
  o.args = {"--ports", loopback_ports(dir.file("loopback.ports"))};
  o.path = exe;

  std::string saved = home + "/.config/tapline/tapline.CFG";
  {
    TermSession s(o);
    set_three_ports_and_exit(s);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(prefix + "/bin"), fs::directory_iterator()), 3)
      << "nothing beside the programs";
  ASSERT_TRUE(fs::exists(saved)) << "made on the first save";
  EXPECT_EQ(stored_port_count(saved), 3);
  struct stat st;
  ASSERT_EQ(stat((home + "/.config/tapline").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  {
    TermSession s(o);
    EXPECT_TRUE(shows(s, "Monitor 3")) << "found at the next start\n" << s.screen_text();
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.wait_exit());
  }

  // The viewer beside it keeps its colours in the same directory.
  std::ofstream(work + "/CAP.TXT") << "hello";
  TermOptions v = o;
  v.args = {"CAP.TXT"};
  v.path = prefix + "/bin/taprdr";
  {
    TermSession s(v);
    ASSERT_TRUE(shows(s, "Alt-X Exit")) << s.screen_text();
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 0);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(prefix + "/bin"), fs::directory_iterator()), 3);
  EXPECT_EQ(testing_support::read_bytes(home + "/.config/tapline/taprdr.CFG").size(), 26u);

  // XDG_CONFIG_HOME, where set, is the place.
  o.env = {"XDG_CONFIG_HOME=" + home + "/conf", "HOME=" + home};
  {
    TermSession s(o);
    set_three_ports_and_exit(s);
  }
  EXPECT_EQ(stored_port_count(home + "/conf/tapline/tapline.CFG"), 3);
}

// The same program copied alone into a directory, or run where it was
// built, keeps its settings beside itself, whatever HOME says.
TEST(SettingsPlace, AProgramNotInstalledKeepsItsSettingsBesideItself) {
  testing_support::ScratchDir dir;
  fs::create_directories(dir.file("alone"));
  fs::create_directories(dir.file("home"));
  fs::copy_file(TAPLINE_EXE, dir.file("alone/tapline"));
  TermOptions o;
  o.path = dir.file("alone/tapline");
  o.cwd = dir.path();
  o.env = {"XDG_CONFIG_HOME", "HOME=" + dir.file("home")};
  o.args = {"--ports", loopback_ports(dir.file("loopback.ports"))};
  {
    TermSession s(o);
    set_three_ports_and_exit(s);
  }
  EXPECT_EQ(stored_port_count(dir.file("alone/tapline.CFG")), 3);
  EXPECT_FALSE(fs::exists(dir.file("home/.config")));
}

TEST(SettingsPlace, ConfigNamesTheFileWhateverItsName) {
  for (const char* name : {"lab.settings", "lab.CFG"}) {
    testing_support::ScratchDir dir, elsewhere;
    fs::copy_file(TAPLINE_EXE, dir.file("tapline"));
    TermOptions o;
    o.path = dir.file("tapline");
    o.cwd = dir.path();
    o.args = {"--config", name, "--ports", loopback_ports(elsewhere.file("loopback.ports"))};
    {
      TermSession s(o);
      set_three_ports_and_exit(s);
    }
    EXPECT_EQ(stored_port_count(dir.file(name)), 3) << name;
    EXPECT_FALSE(fs::exists(dir.file("tapline.CFG"))) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << name;
    {
      TermSession s(o);
      EXPECT_TRUE(shows(s, "Monitor 3")) << name << "\n" << s.screen_text();
      s.send(keys::alt('x'));
      ASSERT_TRUE(s.wait_exit());
    }
  }
}

// The viewer's colours go where --config says, beside nothing of its own.
TEST(SettingsPlace, ConfigNamesTheViewersFileToo) {
  for (const char* name : {"lab.colours", "lab.CFG"}) {
    testing_support::ScratchDir dir;
    fs::copy_file(TAPRDR_EXE, dir.file("taprdr"));
    std::ofstream(dir.file("CAP.TXT")) << "hello";
    TermOptions o;
    o.path = dir.file("taprdr");
    o.cwd = dir.path();
    o.args = {"--config", name, "CAP.TXT"};
    TermSession s(o);
    ASSERT_TRUE(shows(s, "Alt-X Exit")) << s.screen_text();
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_EQ(testing_support::read_bytes(dir.file(name)).size(), 26u) << name;
    EXPECT_FALSE(fs::exists(dir.file("taprdr.CFG"))) << name;
  }
}

// A FIFO where a settings file belongs: the program draws at once instead
// of waiting for a writer, keeps its defaults, and says so at exit.
TEST(SettingsPlace, AFifoAsSettingsFileNeitherHangsNorIsTakenSilently) {
  const struct { const char* program; const char* settings; std::vector<std::string> args; } cases[] = {
      {TAPLINE_EXE, "tapline.CFG", {"loopback"}},
      {TAPRDR_EXE, "taprdr.CFG", {"CAP.TXT"}},
  };
  for (const auto& c : cases) {
    testing_support::ScratchDir dir;
    std::string exe = dir.file(fs::path(c.program).filename().string());
    fs::copy_file(c.program, exe);
    std::ofstream(dir.file("CAP.TXT")) << "hello";
    ASSERT_EQ(mkfifo(dir.file(c.settings).c_str(), 0600), 0);
    TermOptions o;
    o.path = exe;
    o.cwd = dir.path();
    o.args = c.args;
    TermSession s(o);
    ASSERT_TRUE(shows(s, "Alt-X Exit")) << c.program << " waits on the FIFO";
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_EQ(s.restore_problems(), "");
    std::string prog = fs::path(c.program).filename().string();
    std::string line = prog + ": settings file " + dir.file(c.settings) +
                       " is a FIFO, not a regular file; the default settings were used";
    EXPECT_NE(s.output().find(line), std::string::npos) << s.output().substr(s.output().size() > 600 ? s.output().size() - 600 : 0);
  }
}

}  // namespace
