// The configuration file: the stored stream with its line-end translation,
// short and damaged files, the name rule and a failing save.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "service/command_line.h"
#include "files/settings_place.h"
#include "monitor/config_file.h"
#include "monitor/config_image.h"
#include "monitor/port_rec.h"
#include "tests/support/command_line_for_tests.h"
#include "tests/support/fresh_machine.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/small_disk.h"

using testing_support::read_bytes;
using testing_support::write_bytes;

namespace {

class ConfigFile : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    set_defaults();
    // The default geometry of two ports and the combined window.
    ports[0].top = 1, ports[0].bottom = 9;
    ports[1].top = 11, ports[1].bottom = 19;
    ports[2].top = 21, ports[2].bottom = 22;
    path = dir.file("tapline.CFG");
  }
  std::vector<uint8_t> image() {
    std::vector<uint8_t> s(CONFIG_STREAM_SIZE);
    config_image(s.data());
    return s;
  }
  // Saves, forgets everything, and loads again.
  void round_trip() {
    ASSERT_EQ(save_config(path.c_str()), 0);
    std::memset(ports, 0, sizeof ports);
    std::memset(fkeys, 0, sizeof fkeys);
    port_count = border1 = border2 = 0;
    ASSERT_EQ(load_config(path.c_str()), 0);
  }
  testing_support::ScratchDir dir;
  std::string path;
};

TEST_F(ConfigFile, DefaultsAreStoredAsTheirStreamAndComeBackWhole) {
  std::vector<uint8_t> before = image();
  ASSERT_EQ(save_config(path.c_str()), 0);
  EXPECT_EQ(read_bytes(path), before);  // no 0x0A in the defaults: file == stream
  EXPECT_EQ(before.size(), 1010u);
  EXPECT_EQ(before[0], 2);
  EXPECT_EQ(before[2], 0x31);
  EXPECT_EQ(before[6], 0xF8);  // ports[0].addr 0x3F8, little-endian
  EXPECT_EQ(before[7], 0x03);
  EXPECT_EQ(std::memcmp(&before[302], "ENQ", 4), 0);
  EXPECT_EQ(before[310], 0x05);
  round_trip();
  EXPECT_EQ(image(), before);
  EXPECT_EQ(ports[1].irq, 3);
  EXPECT_STREQ(ports[3].label, "Monitor 4");
  EXPECT_STREQ(fkeys[1].command, "\x10" "A2\r");
}

TEST_F(ConfigFile, LineFeedIsStoredAsCrLfAndReadBackAsOneByte) {
  ports[1].irq = 10;
  ASSERT_EQ(save_config(path.c_str()), 0);
  std::vector<uint8_t> file = read_bytes(path);
  ASSERT_EQ(file.size(), 1011u);
  EXPECT_EQ(file[82], 0x0D);
  EXPECT_EQ(file[83], 0x0A);
  EXPECT_EQ(file[84], 0x00);  // high byte of the IRQ follows the pair
  round_trip();
  EXPECT_EQ(ports[1].irq, 10);
  EXPECT_EQ(ports[1].baud, 1200);
  EXPECT_STREQ(fkeys[0].label, "ENQ");
}

TEST_F(ConfigFile, CarriageReturnAndEndOfFileMarkAreOrdinaryBytes) {
  std::strcpy(fkeys[2].command, "\r\n");
  ports[0].color1 = 0x1A;
  std::strcpy(fkeys[11].label, "LAST");
  ASSERT_EQ(save_config(path.c_str()), 0);
  std::vector<uint8_t> file = read_bytes(path);
  ASSERT_EQ(file.size(), 1011u);
  size_t at = 302 + 2 * 59 + 8;  // the command; nothing before it holds 0x0A
  EXPECT_EQ(file[at], 0x0D);
  EXPECT_EQ(file[at + 1], 0x0D);
  EXPECT_EQ(file[at + 2], 0x0A);
  EXPECT_EQ(file[6 + 70], 0x1A);
  round_trip();
  EXPECT_STREQ(fkeys[2].command, "\r\n");
  EXPECT_EQ(ports[0].color1, 0x1A);
  EXPECT_STREQ(fkeys[11].label, "LAST");
}

TEST_F(ConfigFile, LoneCarriageReturnsAnywhereInTheFileStayThemselves) {
  std::vector<uint8_t> s = image();
  s[6 + 70] = 0x0D;                          // color1 of port 0
  s[CONFIG_STREAM_SIZE - 1] = 0x0D;          // the very last byte
  write_bytes(path, s);
  ports[0].color1 = 0;
  ASSERT_EQ(load_config(path.c_str()), 0);
  EXPECT_EQ(ports[0].color1, 0x0D);
  EXPECT_EQ(static_cast<uint8_t>(fkeys[11].command[50]), 0x00);  // last byte: the terminator
}

TEST_F(ConfigFile, ShortFileReplacesWhatItHoldsAndKeepsTheRest) {
  write_bytes(path, {4, 0, 0x0A, 0, 0x70, 0});  // the lone 0x0A is an ordinary byte too
  ports[0].top = 0, ports[0].bottom = 0;
  ASSERT_EQ(load_config(path.c_str()), 0);
  EXPECT_EQ(port_count, 4);
  EXPECT_EQ(border1, 0x0A);
  EXPECT_EQ(border2, 0x70);
  EXPECT_EQ(ports[0].addr, 0x3F8);
  EXPECT_EQ(ports[0].top, 0);
  EXPECT_STREQ(fkeys[1].label, "BDG");

  // A file ending inside a field puts what it has at the field's start.
  std::vector<uint8_t> s = image();
  s.resize(6 + 5);  // addr and irq of port 0, and one byte of its baud rate
  s[6 + 4] = 0x80;
  write_bytes(path, s);
  ports[0].baud = 0x12345678;
  ASSERT_EQ(load_config(path.c_str()), 0);
  EXPECT_EQ(ports[0].baud, 0x12345680);
}

TEST_F(ConfigFile, MissingOrUnreadableFileChangesNothing) {
  std::vector<uint8_t> before = image();
  EXPECT_EQ(load_config(dir.file("none.CFG").c_str()), 1);
  EXPECT_EQ(image(), before);
  EXPECT_EQ(load_config(dir.path().c_str()), 1);  // opens, but is a directory
  EXPECT_EQ(image(), before);
  write_bytes(path, {});
  EXPECT_EQ(load_config(path.c_str()), 0);  // an empty file is a file that ended early
  EXPECT_EQ(image(), before);
}

TEST_F(ConfigFile, TextsWithoutTerminatorEndAtTheirBuffers) {
  std::vector<uint8_t> s = image();
  std::memset(&s[6 + 15], 'L', 51);                  // label of port 0
  std::memset(&s[302], 'K', 59);                     // label and command of F1
  s[6 + 9] = 0x5A;                                   // the fill byte is kept as read
  write_bytes(path, s);
  ASSERT_EQ(load_config(path.c_str()), 0);
  EXPECT_EQ(std::string(ports[0].label), std::string(50, 'L'));
  EXPECT_EQ(std::string(fkeys[0].label), std::string(7, 'K'));
  EXPECT_EQ(std::string(fkeys[0].command), std::string(50, 'K'));
  EXPECT_EQ(ports[0].top, 1);  // what follows the label is read as usual
  EXPECT_EQ(ports[0].fill, 0x5A);
  ASSERT_EQ(save_config(path.c_str()), 0);
  EXPECT_EQ(read_bytes(path)[6 + 9], 0x5A);
}

TEST(ConfigPath, LastThreeCharactersBecomeCfg) {
  struct Case {
    const char* own;
    const char* expected;
  } cases[] = {
      {"A:\\MON.EXE", "A:\\MON.CFG"},
      {"A:\\MON.EX", "A:\\MONCFG"},  // the dot goes with the three
      {"A:\\X.EXE", "A:\\X.CFG"},
      {"/opt/tap/tapline.exe", "/opt/tap/tapline.CFG"},
      {"ab", "CFG"},
      {"", "CFG"},
  };
  for (const Case& c : cases) {
    char out[64];
    make_config_path(c.own, out, sizeof out);
    EXPECT_STREQ(out, c.expected) << c.own;
  }
  char small[10];
  make_config_path("A:\\MON.EXE", small, sizeof small);  // needs 11 bytes
  EXPECT_STREQ(small, "");
  make_config_path("A:\\MN.EXE", small, sizeof small);   // needs exactly 10
  EXPECT_STREQ(small, "A:\\MN.CFG");
}

TEST_F(ConfigFile, FailedSaveNamesTheFileAndTheReasonOnStandardError) {
  std::string bad = dir.file("missing/tapline.CFG");
  testing::internal::CaptureStderr();
  EXPECT_EQ(save_config(bad.c_str()), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(bad), std::string::npos) << err;
  EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);

  testing::internal::CaptureStderr();
  EXPECT_EQ(save_config("/dev/full"), 1);  // created, but the data cannot be written
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
}

// A save writes a new file and renames it over the old one: a link in the
// file's place is replaced, never written through, and a save that fails
// half-way leaves the old file whole.
TEST_F(ConfigFile, ASaveReplacesTheFileWholeAndNeverWritesThroughALink) {
  namespace fs = std::filesystem;
  const std::vector<uint8_t> other(30, 'x');
  write_bytes(dir.file("elsewhere"), other);
  fs::create_symlink(dir.file("elsewhere"), path);
  ASSERT_EQ(save_config(path.c_str()), 0);
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(read_bytes(dir.file("elsewhere")), other) << "the link's target is untouched";
  EXPECT_EQ(read_bytes(path).size(), CONFIG_STREAM_SIZE);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "no new file left";

  // The old file's access rights stay.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(save_config(path.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A FIFO in its place is left as it is, and the save says why.
  std::string fifo = dir.file("fifo.CFG");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(save_config(fifo.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tapline: settings not saved to " + fifo + ": not a regular file\n");
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(ConfigFile, ASaveOnAFullDiskLeavesTheOldFileWhole) {
  testing_support::SmallDisk disk(dir.file("disk"), "8k");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::string saved = dir.file("disk/tapline.CFG");
  ports[0].baud = 9600;
  ASSERT_EQ(save_config(saved.c_str()), 0);
  const std::vector<uint8_t> before = read_bytes(saved);
  write_bytes(dir.file("disk/filler"), std::vector<uint8_t>(8192 - 4096, 0));  // the rest of the disk
  ports[0].baud = 19200;
  testing::internal::CaptureStderr();
  EXPECT_EQ(save_config(saved.c_str()), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  EXPECT_EQ(read_bytes(saved), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("disk")), std::filesystem::directory_iterator()), 2);
}

// A settings file --config names with a name of its own is the file a failed
// save names, not the name the monitor's own rule gives for it.
TEST_F(ConfigFile, AFailedSaveNamesTheFileTheCommandLineGave) {
  const std::string named = dir.file("missing/lab.settings");
  hosted::command_line_for_tests().config_file = named;
  const std::string own = hosted::place_settings(dir.file("TAPLINE.EXE"));
  char rule_path[4200];
  make_config_path(own.c_str(), rule_path, sizeof rule_path);
  testing::internal::CaptureStderr();
  EXPECT_EQ(save_config(rule_path), 1);
  std::string err = testing::internal::GetCapturedStderr();
  hosted::command_line_for_tests() = hosted::CommandLine{};
  hosted::place_settings(dir.file("TAPLINE.EXE"));
  EXPECT_EQ(err, "tapline: settings not saved to " + named + ": No such file or directory\n");
}

}  // namespace

namespace {

// Rates above 115200 are kept in the 32-bit rate field of the settings
// block as they are, one with a byte 0x0A included.
TEST_F(ConfigFile, FastRatesAreKeptInTheirThirtyTwoBits) {
  for (int32_t rate : {230400, 921600, 3000000, 0x000A0000}) {
    SCOPED_TRACE(rate);
    ports[2].baud = rate;
    std::vector<uint8_t> s = image();
    const size_t at = 6 + 2 * 74 + 4;
    EXPECT_EQ(s[at] | s[at + 1] << 8 | s[at + 2] << 16 | s[at + 3] << 24, rate);
    round_trip();
    EXPECT_EQ(ports[2].baud, rate);
  }
}

}  // namespace
