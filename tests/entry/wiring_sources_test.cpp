// Where the monitor's wiring comes from: the command line, a file --ports
// names, the wiring file in its places, or the built-in wiring; and what a
// wiring file that is not a small text file gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "service/command_line.h"
#include "pc/uart_board.h"
#include "lines/serial_hardware.h"
#include "tests/support/command_line_for_tests.h"
#include "tests/entry/plain_run.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/scratch_dir.h"

using namespace hosted;

namespace {

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller goes on to use it. Binary mode and the string's own length let NUL
// bytes through unchanged.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Each of these stands where the wiring file belongs. The monitor must end
// at once with status 2 and say what is wrong; it must never read without
// bound, wait on the file, or start on another wiring.
TEST(WiringFileFaults, EndTheStartWithAReason) {
  // Each maker gets the scratch directory and puts its obstacle there under the name
  // tapline.ports. It gives an empty string on success and "!" when a system call failed, so a
  // case that could not be set up stops the test before the program runs.
  const struct {
    const char* what;
    std::string (*make)(const std::string& dir);  // returns extra arguments
    const char* message;
  } cases[] = {
      {"a link to an endless device",
       [](const std::string& d) { return std::string(symlink("/dev/zero", (d + "/tapline.ports").c_str()) ? "!" : ""); },
       "tapline: tapline.ports: is a character device, not a regular file\n"},
      {"a FIFO",
       [](const std::string& d) { return std::string(mkfifo((d + "/tapline.ports").c_str(), 0600) ? "!" : ""); },
       "tapline: tapline.ports: is a FIFO, not a regular file\n"},
      {"a directory",
       [](const std::string& d) { return std::string(mkdir((d + "/tapline.ports").c_str(), 0700) ? "!" : ""); },
       "tapline: tapline.ports: is a directory\n"},
      {"a dangling link",
       [](const std::string& d) { return std::string(symlink("gone.ports", (d + "/tapline.ports").c_str()) ? "!" : ""); },
       "tapline: tapline.ports: is a link to gone.ports, which does not exist\n"},
      {"a loop of links",
       [](const std::string& d) {
         // tapline.ports points to b and b back to tapline.ports. Both targets are relative, so
         // they resolve inside the scratch directory. symlink gives 0 on success, so the second
         // link is tried only once the first exists.
         return std::string(symlink("b", (d + "/tapline.ports").c_str()) || symlink("tapline.ports", (d + "/b").c_str()) ? "!" : "");
       },
       "tapline: tapline.ports: is a link that leads round in a loop\n"},
      {"NUL bytes in a name",
       [](const std::string& d) {
         write_file(d + "/tapline.ports", std::string("0x3F8 4 loopback\n0x2F8 3 pty:CO\0M2\n", 34));
         return std::string();
       },
       "tapline: tapline.ports line 2: holds a NUL byte (a wiring file is text)\n"},
      {"a file past 1 MB",
       [](const std::string& d) {
         // 17 bytes of wiring, 1048576 of '#' and a line break make 1048594, 18 more than 1 << 20.
         // The first line is a valid wiring, so a program that merely cut the file short would
         // start on it instead of ending with status 2.
         write_file(d + "/tapline.ports", "0x3F8 4 loopback\n" + std::string(1 << 20, '#') + "\n");
         return std::string();
       },
       "tapline: tapline.ports: is larger than 1 MB, more than a file of its kind ever holds\n"},
  };
  for (const auto& c : cases) {
    testing_support::ScratchDir dir;
    ASSERT_EQ(c.make(dir.path()), "") << c.what;
    entry_test::PlainRun r = entry_test::run_plain(TAPLINE_EXE, {}, dir.path());
    // Checked first because status stays -1 for a program that was killed, which would hide the
    // hang behind a plain mismatch.
    ASSERT_TRUE(r.finished) << c.what << ": still running at the deadline";
    EXPECT_EQ(r.status, 2) << c.what;
    // The whole of standard error is compared, so an extra line fails the case as surely as a
    // wrong one.
    EXPECT_EQ(r.err, c.message) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
}

// The name is relative and resolves in the directory the program is run in; the message repeats it
// as it was typed.
TEST(WiringFileFaults, AFileNamedByPortsIsHeldToTheSameRules) {
  testing_support::ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.file("lab.ports").c_str(), 0600), 0);
  entry_test::PlainRun r = entry_test::run_plain(TAPLINE_EXE, {"--ports", "lab.ports"}, dir.path());
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tapline: lab.ports: is a FIFO, not a regular file\n");
  r = entry_test::run_plain(TAPLINE_EXE, {"--ports", "missing.ports"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tapline: missing.ports: No such file or directory\n");
}

// Boots the serial hardware inside the test process. The current directory, the command line and
// XDG_CONFIG_HOME belong to the whole process, so SetUp and TearDown bracket each test and put
// them back for the next.
class WiringSources : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // getcwd returns the buffer it was given, or null on failure, for instance when the path does
    // not fit. A failed assertion here keeps the test body from running.
    ASSERT_EQ(getcwd(old_cwd, sizeof old_cwd), old_cwd);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    command_line_for_tests() = CommandLine{};
  }
  void TearDown() override {
    serial_shutdown();
    command_line_for_tests() = CommandLine{};
    unsetenv("XDG_CONFIG_HOME");
    // The scratch directory is a member and goes only when the fixture is destroyed, after
    // TearDown, so the process has left it by then.
    EXPECT_EQ(chdir(old_cwd), 0);
  }
  // Base and IRQ of every UART, with the backend's name.
  std::vector<std::string> uarts() const {
    std::vector<std::string> all;
    for (size_t i = 0; i < uart_count(); ++i) {
      char text[80];
      // Gives for example "3F8/4" followed by the backend's name. The tests compare the first five
      // characters, which is enough for a three-digit base and a one-digit IRQ.
      std::snprintf(text, sizeof text, "%03X/%d %s", uart_number(i)->base(), uart_number(i)->irq(),
                    uart_number(i)->backend().name().c_str());
      all.push_back(text);
    }
    return all;
  }
  char old_cwd[4096];
  testing_support::ScratchDir dir;
};

TEST_F(WiringSources, CommandLineWiringsTakeCom1OnwardsInPlaceOfTheFile) {
  // A decoy: had this file been read, a UART at 100/7 would show up among the four.
  write_file("tapline.ports", "0x100 7 loopback\n");
  // The last two name each other, COM3 to COM4 and COM4 to COM3, as a null modem has to be wired
  // from both ends.
  command_line_for_tests().wirings = {"pty:LEFT", "loopback", "null-modem:COM4", "null-modem:COM3"};
  std::string error;
  ASSERT_TRUE(serial_boot(dir.path() + "/", error)) << error;
  ASSERT_EQ(uarts().size(), 4u);
  EXPECT_EQ(uarts()[0].substr(0, 5), "3F8/4");
  EXPECT_EQ(uarts()[1].substr(0, 5), "2F8/3");
  EXPECT_EQ(uarts()[2].substr(0, 5), "3E8/5");
  EXPECT_EQ(uarts()[3].substr(0, 5), "2E8/2");
  struct stat st;
  // lstat looks at the link itself, so the check does not depend on what it points to.
  EXPECT_EQ(lstat("LEFT", &st), 0) << "pty:LEFT publishes its link";
}

TEST_F(WiringSources, CommandLineWiringErrorsNameThePort) {
  const struct { std::vector<std::string> wirings; const char* error; } cases[] = {
      {{"loopback", "ttyUSB0"}, "COM2 (ttyUSB0): unknown wiring \"ttyUSB0\""},
      {{"pty:A", "pty:A"}, "COM2 (pty:A): pty:A is wired twice"},
      {{"null-modem:COM2", "loopback"}, "COM1 (null-modem:COM2): COM2 must be wired back as null-modem:COM1"},
      {{"tcp:localhost"}, "COM1 (tcp:localhost): expected tcp:HOST:PORT"},
  };
  for (const auto& c : cases) {
    command_line_for_tests().wirings = c.wirings;
    std::string error;
    EXPECT_FALSE(serial_boot("", error));
    // rfind from position 0 matches only at the start, so the message may go on after the expected
    // text.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    // A good wiring before the bad one, such as loopback on COM1 in the first case, must not leave
    // a UART behind.
    EXPECT_EQ(uart_count(), 0u);
  }
}

TEST_F(WiringSources, PortsNamesTheFileAndTheUserDirectoryIsTheLastPlace) {
  ASSERT_EQ(mkdir("conf", 0700), 0);
  ASSERT_EQ(mkdir("conf/tapline", 0700), 0);
  setenv("XDG_CONFIG_HOME", dir.file("conf").c_str(), 1);
  write_file("conf/tapline/tapline.ports", "0x3E8 5 loopback\n");
  std::string error;
  // No bin directory exists and the current one holds no wiring file yet, which leaves only the
  // user's directory.
  ASSERT_TRUE(serial_boot(dir.path() + "/bin/", error)) << error;
  ASSERT_EQ(uarts().size(), 1u);
  EXPECT_EQ(uarts()[0].substr(0, 5), "3E8/5") << "found in the user's settings directory";

  write_file("lab.ports", "0x2E8 2 loopback\n0x2F8 3 loopback\n");
  write_file("tapline.ports", "0x3F8 4 loopback\n");
  command_line_for_tests().ports_file = "lab.ports";
  ASSERT_TRUE(serial_boot(dir.path() + "/bin/", error)) << error;
  // This second boot follows the first without a shutdown: two UARTs, not three, show that it
  // replaces the earlier wiring. They come in the file's order, so 2E8 is first.
  ASSERT_EQ(uarts().size(), 2u);
  EXPECT_EQ(uarts()[0].substr(0, 5), "2E8/2") << "--ports wins over the current directory";
}

// Where no wiring is given, the first wiring file found is used: here, then
// beside the program, then in the user's settings directory.
TEST_F(WiringSources, TheWiringFileIsLookedForHereThenBesideTheProgramThenInTheUserDirectory) {
  ASSERT_EQ(mkdir("bin", 0700), 0);
  ASSERT_EQ(mkdir("conf", 0700), 0);
  ASSERT_EQ(mkdir("conf/tapline", 0700), 0);
  setenv("XDG_CONFIG_HOME", dir.file("conf").c_str(), 1);
  const char* const places[] = {"tapline.ports", "bin/tapline.ports", "conf/tapline/tapline.ports"};
  // Each place holds a different base, so the UART that appears tells which file was read.
  const char* const wirings[] = {"0x3F8 4 loopback\n", "0x2F8 3 loopback\n", "0x3E8 5 loopback\n"};
  const struct { bool here, beside, user; const char* used; } cases[] = {
      {true, true, true, "3F8/4"},
      {true, false, true, "3F8/4"},
      {false, true, true, "2F8/3"},
      {false, false, true, "3E8/5"},
  };
  for (const auto& c : cases) {
    const bool present[] = {c.here, c.beside, c.user};
    for (int i = 0; i < 3; ++i) {
      // Clears what the previous case left; the result is ignored because the file may not be
      // there.
      unlink(places[i]);
      if (present[i]) write_file(places[i], wirings[i]);
    }
    std::string error;
    ASSERT_TRUE(serial_boot(dir.path() + "/bin/", error)) << error;
    // One UART even when all three files are present: the first file found is used alone, not
    // merged with the others.
    ASSERT_EQ(uarts().size(), 1u) << c.used;
    EXPECT_EQ(uarts()[0].substr(0, 5), c.used);
  }
}

}  // namespace
