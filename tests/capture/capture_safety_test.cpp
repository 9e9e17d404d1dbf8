// Captures that can be trusted: existing files kept until a second Enter,
// only regular files taken, one file never written by two captures, a
// failed write stopping its capture with an exact prefix, bytes on disk
// within a second, and time records carrying each byte's arrival.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "files/own_files.h"
#include "files/settings_place.h"
#include "monitor/form_commit.h"
#include "platform/time_stamps.h"
#include "tests/support/command_line_for_tests.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/line_peer.h"
#include "tests/support/time_file_reader.h"

namespace {

using namespace capture_tests;
namespace fs = std::filesystem;

void type_name(const std::string& name) {
  form_key('x', 0);  // the first typed key empties the field
  form_key(8, 0);
  for (char c : name) form_key(c, 0);
}

std::string status_row_text(int k) { return hosted::screen_row_text(k == MERGED_CAPTURE ? 23 : ports[k].bottom + 1); }

// Where a refusal is read whole: the end of its port's status row behind the
// label, or else the help row. The label and the legend stay whole.
std::string refusal_seen(int k) {
  std::string row = status_row_text(k);
  if (k == MERGED_CAPTURE) EXPECT_EQ(row.substr(1, 78), hosted::screen_row_text(23).substr(1, 78));
  else EXPECT_EQ(row.substr(36, 10), "Monitor " + std::to_string(k + 1) + " ") << row;
  return row + "|" + hosted::screen_row_text(24);
}

TEST_F(Capture, AnExistingFileSurvivesTheFirstEnterAndOnlyASecondOneEmptiesIt) {
  testing_support::write_bytes("CAPMON1.TXT", {'o', 'l', 'd'});
  keys(PGDN);
  keys("\r");
  EXPECT_EQ(ports[0].capture_on, 0);
  EXPECT_EQ(form_active, 1);  // the form stays and asks
  EXPECT_EQ(capture_pending, 0);
  EXPECT_EQ(hosted::screen_row_text(24).substr(0, 70), "CAPMON1.TXT exists: Enter again to overwrite it, Esc to keep it       ");
  EXPECT_EQ(file_text("CAPMON1.TXT"), "old");
  keys("\x1b");  // Esc keeps it
  EXPECT_EQ(form_active, 0);
  EXPECT_EQ(file_text("CAPMON1.TXT"), "old");

  // Asked, then another name: the old file stays, the new one runs.
  keys(PGDN);
  keys("\r");
  type_name("OTHER.TXT");
  form_key(13, 0);
  EXPECT_EQ(ports[0].capture_on, 1);
  EXPECT_STREQ(ports[0].capture_name, "OTHER.TXT");
  EXPECT_EQ(file_text("CAPMON1.TXT"), "old");
  keys(PGDN);

  // The same name twice: emptied and written.
  keys(PGDN);
  type_name("CAPMON1.TXT");
  form_key(13, 0);
  EXPECT_EQ(ports[0].capture_on, 0);
  form_key(13, 0);
  EXPECT_EQ(ports[0].capture_on, 1);
  EXPECT_EQ(form_active, 0);
  receive("new");
  close_all_captures();
  EXPECT_EQ(file_text("CAPMON1.TXT"), "new");
}

TEST_F(Capture, ACompanionFileThatExistsAsksToo) {
  struct Case {
    int k;
    const char* existing;
  } cases[] = {{MERGED_CAPTURE, "CAPMRG.MRG"}, {MERGED_CAPTURE, "CAPMRG.TIM"}, {2, "CAPMON3.TIM"}};
  for (const Case& c : cases) {
    testing_support::write_bytes(c.existing, {'k', 'e', 'e', 'p'});
    commit_capture(c.k);
    EXPECT_EQ(ports[c.k].capture_on, 0) << c.existing;
    EXPECT_NE(hosted::screen_row_text(24).find(std::string(c.existing) + " exists"), std::string::npos);
    EXPECT_EQ(file_text(c.existing), "keep");
    EXPECT_FALSE(fs::exists(c.k == MERGED_CAPTURE ? "CAPMRG.TXT" : "CAPMON3.TXT")) << "nothing created yet";
    form_abandon();
    fs::remove(c.existing);
  }
  // Without time files an existing time file is none of the capture's business.
  hosted::command_line_for_tests().times = false;
  testing_support::write_bytes("CAPMON3.TIM", {'k'});
  commit_capture(2);
  EXPECT_EQ(ports[2].capture_on, 1);
  EXPECT_EQ(file_text("CAPMON3.TIM"), "k");
  EXPECT_FALSE(fs::exists("CAPMRG.TIM"));
}

TEST_F(Capture, OnlyRegularFilesAreTaken) {
  testing_support::write_bytes("target", {'t'});
  fs::create_symlink("target", "LINK.TXT");
  fs::create_symlink("nowhere", "DANGLING.TXT");
  ASSERT_EQ(mkfifo("FIFO.TXT", 0600), 0);
  fs::create_directory("DIR.TXT");
  struct Case {
    const char* name;
    const char* why;
  } cases[] = {
      {"LINK.TXT", "name is a link"},
      {"DANGLING.TXT", "name is a link"},
      {"FIFO.TXT", "name is a pipe"},  // and the monitor does not wait for a reader
      {"/dev/../dev/null", "name is a device"},  // a "." in it, so no ".TXT" is added
      {"DIR.TXT", "name is a directory"},
      {"no/such/dir/A.TXT", "no such directory"},
  };
  for (const Case& c : cases) {
    for (int k : {1, MERGED_CAPTURE}) {
      toggle_capture(k);
      type_name(c.name);
      form_key(13, 0);
      EXPECT_EQ(ports[k].capture_on, 0) << c.name;
      EXPECT_EQ(form_active, 0) << c.name;
      EXPECT_EQ(hosted::screen_cell((k == MERGED_CAPTURE ? 23 : ports[k].bottom + 1) * 80) & 0xFF, '!') << c.name;
      std::string whole = std::string(k == MERGED_CAPTURE ? "Merged capture" : "Capture") + " refused: " + c.why;
      EXPECT_NE(refusal_seen(k).find(whole), std::string::npos) << c.name << ": " << refusal_seen(k);
    }
  }
  EXPECT_EQ(file_text("target"), "t");
  EXPECT_TRUE(fs::is_symlink("LINK.TXT"));
  EXPECT_FALSE(fs::exists("nowhere"));
  // A refusal is forgotten by the next toggle; the capture then runs.
  toggle_capture(1);
  type_name("GOOD.TXT");
  form_key(13, 0);
  EXPECT_EQ(ports[1].capture_on, 1);
  EXPECT_EQ(status_row_text(1).find("refused"), std::string::npos);
}

// No name, or a name that is only a directory: refused, and no hidden
// ".TXT" is made.
TEST_F(Capture, AnEmptyNameIsRefusedAndMakesNoHiddenFile) {
  fs::create_directory("sub");
  for (const char* name : {"", "sub/"}) {
    for (int k : {0, MERGED_CAPTURE}) {
      toggle_capture(k);
      type_name(name);
      form_key(13, 0);
      EXPECT_EQ(ports[k].capture_on, 0) << name;
      EXPECT_EQ(form_active, 0);
      EXPECT_EQ(capture_problem(k), FILE_NO_NAME);
      std::string whole = std::string(k == MERGED_CAPTURE ? "Merged capture" : "Capture") + " refused: no file name";
      EXPECT_NE(refusal_seen(k).find(whole), std::string::npos) << refusal_seen(k);
    }
  }
  EXPECT_FALSE(fs::exists(".TXT"));
  EXPECT_FALSE(fs::exists("sub/.TXT"));
  EXPECT_FALSE(fs::exists(".MRG"));
}

// The settings file (written over at Alt-X) and the wiring file the monitor
// read are no capture's, by any name that reaches them, also before the
// settings file exists.
TEST_F(Capture, TheSettingsAndWiringFilesAreRefusedAsCaptures) {
  hosted::place_settings(dir.file("tapline.exe"));
  testing_support::write_bytes("my.ports", {'#'});
  hosted::keep_as_own_file("my.ports");
  fs::create_directory("d");
  for (const char* name : {"tapline.CFG", "./tapline.CFG", "d/../tapline.CFG", "my.ports"}) {
    for (int k : {1, MERGED_CAPTURE}) {
      toggle_capture(k);
      type_name(name);
      form_key(13, 0);
      if (form_active) form_key(13, 0);  // an existing file asks first; it is refused all the same
      EXPECT_EQ(ports[k].capture_on, 0) << name;
      EXPECT_EQ(capture_problem(k), FILE_PROGRAMS_FILE) << name;
      std::string whole = std::string(k == MERGED_CAPTURE ? "Merged capture" : "Capture") +
                          " refused: the settings or wiring file";
      EXPECT_NE(refusal_seen(k).find(whole), std::string::npos) << refusal_seen(k);
    }
  }
  EXPECT_FALSE(fs::exists("tapline.CFG"));
  EXPECT_EQ(file_text("my.ports"), "#");
  hosted::forget_own_files();
}

TEST_F(Capture, NoFileIsWrittenByTwoCaptures) {
  commit_capture(0);  // CAPMON1.TXT and CAPMON1.TIM
  commit_capture(MERGED_CAPTURE);  // CAPMRG.TXT, .MRG and .TIM
  ASSERT_TRUE(ports[0].capture_on && ports[4].capture_on);
  fs::create_hard_link("CAPMON1.TXT", "ALIAS.TXT");
  const char* taken[] = {"CAPMON1.TXT", "CAPMON1.TIM", "CAPMRG.MRG", "CAPMRG.TIM", "ALIAS.TXT", "./CAPMRG.TXT"};
  for (const char* name : taken) {
    for (bool second_enter : {false, true}) {
      toggle_capture(1);
      type_name(name);
      form_key(13, 0);
      if (second_enter && form_active) form_key(13, 0);
      EXPECT_EQ(ports[1].capture_on, 0) << name;
      EXPECT_NE(refusal_seen(1).find("Capture refused: file in use by a capture"), std::string::npos)
          << name << ": " << refusal_seen(1);
      if (form_active) form_abandon();
    }
  }
  receive("still here");
  close_all_captures();
  EXPECT_EQ(file_text("CAPMON1.TXT"), "still here");
  EXPECT_EQ(file_text("CAPMRG.MRG"), std::string(10, '0'));
}

TEST_F(Capture, AFailedWriteStopsTheCaptureWithAnExactPrefixAndMonitoringGoesOn) {
  // Writes past the file size limit fail with EFBIG, as on a full disk.
  struct rlimit was;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  commit_capture(0);
  commit_capture(MERGED_CAPTURE);
  struct rlimit limit = was;
  limit.rlim_cur = 20000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string sent0, sent1;
  for (int round = 0; round < 40 && (ports[0].capture_on || ports[4].capture_on); ++round) {
    std::string a(700, static_cast<char>('a' + round % 26)), b(300, static_cast<char>('A' + round % 26));
    scripted_line(0).push_rx(a);
    scripted_line(1).push_rx(b);
    sent0 += a;
    sent1 += b;
    run_loop(200000);
  }
  setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(ports[0].capture_on, 0);
  EXPECT_EQ(ports[4].capture_on, 0);
  EXPECT_EQ(capture_problem(0), FILE_TOO_LARGE);
  EXPECT_EQ(hosted::screen_cell((ports[0].bottom + 1) * 80) & 0xFF, '!');
  EXPECT_NE(status_row_text(0).find("Capture stopped: file too large"), std::string::npos) << status_row_text(0);
  EXPECT_NE(refusal_seen(4).find("Merged capture stopped: file too large"), std::string::npos);

  std::string own = file_text("CAPMON1.TXT");
  EXPECT_GT(own.size(), 10000u);
  EXPECT_LE(own.size(), 20000u);
  EXPECT_TRUE(own == sent0.substr(0, own.size()));
  std::vector<uint8_t> split[4];
  ASSERT_TRUE(testing_support::split_merged(read_bytes("CAPMRG.TXT"), read_bytes("CAPMRG.MRG"), split))
      << "merged capture and tag file differ in length";
  EXPECT_GT(split[0].size() + split[1].size(), 10000u);
  EXPECT_TRUE(std::string(split[0].begin(), split[0].end()) == sent0.substr(0, split[0].size()));
  EXPECT_TRUE(std::string(split[1].begin(), split[1].end()) == sent1.substr(0, split[1].size()));
  // The time files hold records of what the captures kept, and no more.
  const size_t merged_size = read_bytes("CAPMRG.TXT").size();
  for (const auto& [name, size] : {std::pair<const char*, size_t>{"CAPMON1.TIM", own.size()}, {"CAPMRG.TIM", merged_size}}) {
    testing_support::TimeFileText t;
    std::string why;
    ASSERT_TRUE(testing_support::read_time_file(name, t, &why)) << name << ": " << why;
    ASSERT_FALSE(t.records.empty()) << name;
    EXPECT_LT(t.records.back().offset, size) << name << " has a record past its capture's end";
  }

  // The ports go on receiving and counting; nothing more reaches the files.
  uint32_t counted = ports[0].rx_count;
  receive("more");
  EXPECT_EQ(ports[0].rx_count, counted + 4);
  EXPECT_TRUE(file_text("CAPMON1.TXT") == own);
}

TEST_F(Capture, BytesReachTheFileWhenTheLineGoesQuietAndAtLeastOnceASecond) {
  commit_capture(0);
  scripted_line(0).push_rx("abc");
  run_loop(5000);
  EXPECT_EQ(file_text("CAPMON1.TXT"), "");  // a line still busy a moment ago
  run_loop(40000);
  EXPECT_EQ(file_text("CAPMON1.TXT"), "abc");

  // A byte every 2 ms for 2.5 s: the file never lags a second behind.
  std::string sent = "abc";
  size_t written_a_second_ago = 0;
  std::vector<size_t> sizes;
  for (int ms = 0; ms < 2500; ms += 2) {
    char c = static_cast<char>('A' + ms % 26);
    scripted_line(0).push_rx(std::string(1, c));
    sent += c;
    run_loop(2000);
    sizes.push_back(file_text("CAPMON1.TXT").size());
    if (sizes.size() > 500) written_a_second_ago = sent.size() - 500;
    EXPECT_GE(sizes.back(), written_a_second_ago) << ms;
  }
  close_all_captures();
  EXPECT_EQ(file_text("CAPMON1.TXT"), sent);
}

// The end-of-pass step writes out whichever capture is open, each alone:
// every port's own and the merged one.
TEST_F(Capture, EachCaptureAloneReachesItsFileWhenTheLineGoesQuiet) {
  struct Alone {
    int record;
    int port;  // the port whose bytes it takes
    const char* file;
  };
  const Alone cases[] = {{0, 0, "CAPMON1.TXT"}, {1, 1, "CAPMON2.TXT"}, {2, 2, "CAPMON3.TXT"},
                         {3, 3, "CAPMON4.TXT"}, {MERGED_CAPTURE, 1, "CAPMRG.TXT"}};
  port_count = 4;
  layout_windows(1);
  for (const Alone& c : cases) {
    SCOPED_TRACE(c.file);
    commit_capture(c.record);
    ASSERT_EQ(ports[c.record].capture_on, 1);
    scripted_line(c.port).push_rx("abc");
    run_loop(5000);
    EXPECT_EQ(file_text(c.file), "");  // a line still busy a moment ago
    run_loop(40000);
    EXPECT_EQ(file_text(c.file), "abc");
    close_all_captures();
  }
}

TEST_F(Capture, TimeRecordsCarryTheArrivalNotTheLoopsVisit) {
  commit_capture(0);
  commit_capture(MERGED_CAPTURE);
  uint64_t start = clock_us();
  // Burst 1 on port 0 at +10 ms; the loop looks only 60 ms later. Burst 2
  // on port 1 at +80 ms. Burst 3 on port 0 at +400 ms, 200 bytes at once.
  run_loop(10000);
  uint64_t t1 = clock_us();
  scripted_line(0).push_rx("first");
  testing_support::run_for(60000, 1000);  // interrupts take the bytes; no visit
  run_loop(10000);
  uint64_t t2 = clock_us();
  scripted_line(1).push_rx("second");
  run_loop(320000);
  uint64_t t3 = clock_us();
  scripted_line(0).push_rx(std::string(200, 'x'));
  run_loop(100000);
  close_all_captures();

  testing_support::TimeFileText own, merged;
  std::string why;
  ASSERT_TRUE(testing_support::read_time_file("CAPMON1.TIM", own, &why)) << why;
  ASSERT_TRUE(testing_support::read_time_file("CAPMRG.TIM", merged, &why)) << why;
  EXPECT_EQ(own.header.rfind("# capture CAPMON1.TXT, tapline ", 0), 0u) << own.header;
  EXPECT_NE(own.header.find(", started 2026-01-01T00:00:00."), std::string::npos) << own.header;
  auto near = [](uint64_t record_us, uint64_t clock) {
    int64_t d = static_cast<int64_t>(record_us) - static_cast<int64_t>(calendar_us(clock));
    return d >= -2000 && d <= 2000;
  };
  ASSERT_EQ(own.records.size(), 2u);
  EXPECT_EQ(own.records[0].offset, 0u);
  EXPECT_TRUE(near(own.records[0].micros, t1));
  EXPECT_EQ(own.records[1].offset, 5u);
  EXPECT_TRUE(near(own.records[1].micros, t3));
  ASSERT_EQ(merged.records.size(), 3u);
  EXPECT_EQ(merged.records[1].offset, 5u);
  EXPECT_TRUE(near(merged.records[1].micros, t2));
  EXPECT_EQ(merged.records[2].offset, 11u);
  EXPECT_TRUE(near(merged.records[2].micros, t3));
  EXPECT_GT(t1, start);
}

TEST_F(Capture, WithoutTimeFilesNoneIsWritten) {
  hosted::command_line_for_tests().times = false;
  commit_capture(0);
  commit_capture(MERGED_CAPTURE);
  receive("abc", "de");
  close_all_captures();
  EXPECT_EQ(file_text("CAPMON1.TXT"), "abc");
  EXPECT_FALSE(fs::exists("CAPMON1.TIM"));
  EXPECT_FALSE(fs::exists("CAPMRG.TIM"));
  EXPECT_EQ(file_text("CAPMRG.MRG").size(), 5u);
}

TEST_F(Capture, LastWordsWriteOutWhatTheBuffersHold) {
  commit_capture(1);
  commit_capture(MERGED_CAPTURE);
  receive("", "in the buffers");
  ASSERT_EQ(file_text("CAPMON2.TXT"), "");
  capture_last_words();
  EXPECT_EQ(ports[1].capture_on, 0);
  EXPECT_EQ(ports[4].capture_on, 0);
  EXPECT_EQ(file_text("CAPMON2.TXT"), "in the buffers");
  EXPECT_EQ(file_text("CAPMRG.MRG"), std::string(14, '1'));
  testing_support::TimeFileText times;
  EXPECT_TRUE(testing_support::read_time_file("CAPMON2.TIM", times));
  EXPECT_EQ(times.records.size(), 1u);
}

}  // namespace
