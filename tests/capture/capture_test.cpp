// Capture files: the name form and its rules, the toggle, what is written
// where (exactly as received, also on hold), the tag file, the markers,
// failures to create a file, and closing on a shutdown signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "terminal/console_state.h"
#include "pc/machine.h"
#include "pc/uart.h"
#include "monitor/capture.h"
#include "monitor/form_editor.h"
#include "monitor/layout.h"
#include "monitor/main_loop.h"
#include "monitor/port_rec.h"
#include "monitor/serial/port_control.h"
#include "platform/interrupts.h"
#include "tests/support/command_line_for_tests.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/time_file_reader.h"

namespace {

using namespace capture_tests;

TEST_F(Capture, PgDnAsksForTheNameThenEnterOpensAndPgDnCloses) {
  keys(PGDN);
  EXPECT_EQ(capture_pending, 0);
  EXPECT_EQ(hosted::screen_row_text(23).substr(0, 40), "Capture window 1 to file:  CAPMON1.TXT  ");
  EXPECT_EQ(form_fields[0].cell, 23 * 80 + 27);
  EXPECT_EQ(form_fields[0].width, 40);
  keys("\r");
  EXPECT_EQ(ports[0].capture_on, 1);
  EXPECT_EQ(capture_pending, -1);
  EXPECT_TRUE(std::filesystem::exists("CAPMON1.TXT"));
  EXPECT_EQ(hosted::screen_cell(10 * 80), 0xF000 | '*');  // marker on the status row
  receive("abc");
  keys(PGDN);
  EXPECT_EQ(ports[0].capture_on, 0);
  EXPECT_EQ(form_active, 0);  // closing opens no form
  EXPECT_EQ(hosted::screen_cell(10 * 80) & 0xFF, ' ');
  EXPECT_EQ(file_text("CAPMON1.TXT"), "abc");

  keys(ALT_PGDN);
  EXPECT_EQ(hosted::screen_row_text(23).substr(0, 42), "Capture merge window to file:  CAPMRG.TXT ");
  EXPECT_EQ(form_fields[0].cell, 23 * 80 + 31);
  keys("\r");
  EXPECT_EQ(ports[4].capture_on, 1);
  EXPECT_STREQ(tag_name, "CAPMRG.MRG");
  EXPECT_TRUE(std::filesystem::exists("CAPMRG.MRG"));
  EXPECT_EQ(hosted::screen_cell(23 * 80), 0xF000 | '*');  // over the legend
  keys(ALT_PGDN);
  EXPECT_EQ(ports[4].capture_on, 0);
  EXPECT_EQ(tag_fp, nullptr);
  EXPECT_EQ(hosted::screen_cell(23 * 80), (border1 << 8) | ' ');
}

TEST_F(Capture, NamesAsTypedAndTheTxtRule) {
  std::filesystem::create_directory("logs.d");
  struct Case {
    const char* typed;
    const char* file;
  } cases[] = {
      {"LOG", "LOG.TXT"},
      {"DATA.DAT", "DATA.DAT"},
      {"logs.d/LOG", "logs.d/LOG"},  // a dot in the directory part counts
      {"A%41.TXT", "AA.TXT"},
      {"1234567890123456789012345678901234567890", "1234567890123456789012345678901234567890.TXT"},
  };
  for (const Case& c : cases) {
    toggle_capture(1);
    form_key('x', 0);
    form_key(8, 0);
    for (const char* p = c.typed; *p; ++p) form_key(*p, 0);
    form_key(13, 0);
    EXPECT_EQ(ports[1].capture_on, 1) << c.typed;
    EXPECT_STREQ(ports[1].capture_name, c.file);
    EXPECT_TRUE(std::filesystem::exists(c.file)) << c.file;
    toggle_capture(1);
  }
  // Committed again unchanged, the long name keeps its ".TXT" once (the
  // file exists now, so the form asks once more first).
  toggle_capture(1);
  form_key(13, 0);
  EXPECT_EQ(ports[1].capture_on, 0);
  form_key(13, 0);
  EXPECT_EQ(ports[1].capture_on, 1);
  EXPECT_STREQ(ports[1].capture_name, "1234567890123456789012345678901234567890.TXT");
}

TEST_F(Capture, NoToggleWhileANameFormIsOpen) {
  keys(PGDN);
  keys(ALT_PGDN);
  keys(DOWN);  // the form takes Down: still the first port's form
  keys(PGDN);
  EXPECT_EQ(capture_pending, 0);
  EXPECT_EQ(hosted::screen_row_text(23).substr(0, 16), "Capture window 1");
  keys("\x1b");
  EXPECT_EQ(capture_pending, -1);
  EXPECT_EQ(ports[0].capture_on, 0);
  EXPECT_FALSE(std::filesystem::exists("CAPMON1.TXT"));
  keys(PGDN);
  EXPECT_EQ(capture_pending, 0);
}

TEST_F(Capture, BytesGoToEveryOpenCaptureExactlyAsReceivedAlsoOnHold) {
  toggle_capture(0);
  form_key(13, 0);
  toggle_capture(4);
  form_key(13, 0);
  keys(ALT_H);
  ASSERT_EQ(ports[0].hold, 1);
  std::string on0("a\n\x1a\r\n\0b", 7);
  std::string on1("XY\x1a\x0a");
  receive(on0, on1);
  EXPECT_EQ(hosted::screen_row_text(1).substr(0, 4), "    ");  // held: nothing shown
  EXPECT_EQ(ports[0].rx_count, 7u);
  close_all_captures();
  EXPECT_EQ(file_text("CAPMON1.TXT"), on0);
  std::string merged = file_text("CAPMRG.TXT");
  std::string tags = file_text("CAPMRG.MRG");
  ASSERT_EQ(merged.size(), on0.size() + on1.size());
  ASSERT_EQ(tags.size(), merged.size());
  std::string split[2];
  for (size_t j = 0; j < merged.size(); ++j) {
    ASSERT_TRUE(tags[j] == '0' || tags[j] == '1') << j;
    split[tags[j] - '0'] += merged[j];
  }
  EXPECT_EQ(split[0], on0);
  EXPECT_EQ(split[1], on1);
  EXPECT_EQ(tags.substr(0, 2), "01");  // the loop takes one byte per port visit
}

TEST_F(Capture, ACaptureAboveALoweredPortCountKeepsWhatItHad) {
  toggle_capture(1);
  form_key(13, 0);
  receive("", "before");
  port_count = 1;
  layout_windows(1);
  receive("", "after");
  EXPECT_EQ(ports[1].capture_on, 1);
  close_captures_at_exit();  // closes only ports below the count
  EXPECT_EQ(ports[1].capture_on, 1);
  close_all_captures();      // as the end of the process does
  EXPECT_EQ(file_text("CAPMON2.TXT"), "before");
}

TEST_F(Capture, AMergedCaptureRunsOnlyWithBothFiles) {
  // A directory where the tag file would go.
  std::filesystem::create_directory("X.MRG");
  std::snprintf(ports[4].capture_name, sizeof ports[4].capture_name, "X.TXT");
  toggle_capture(4);
  form_key(13, 0);
  EXPECT_EQ(ports[4].capture_on, 0);
  EXPECT_EQ(tag_fp, nullptr);
  // Refused before anything is created; the legend row marks it, and the
  // help row says why until the next key.
  EXPECT_EQ(hosted::screen_cell(23 * 80), 0xF000 | '!');
  EXPECT_EQ(hosted::screen_row_text(23).substr(1, 8), "1=ENQ   ");
  EXPECT_EQ(hosted::screen_row_text(24).substr(0, 44), "Merged capture refused: name is a directory ");
  keys(ALT_H);
  EXPECT_EQ(hosted::screen_row_text(24).find("refused"), std::string::npos) << "gone at the next key";
  EXPECT_EQ(hosted::screen_cell(23 * 80), 0xF000 | '!');
  receive("abc");
  EXPECT_FALSE(std::filesystem::exists("X.TXT"));

  // A directory where the capture file would go: no tag file either.
  std::filesystem::create_directory("Y.TXT");
  std::snprintf(ports[4].capture_name, sizeof ports[4].capture_name, "Y");
  toggle_capture(4);
  form_key(13, 0);
  EXPECT_EQ(ports[4].capture_on, 0);
  EXPECT_STREQ(ports[4].capture_name, "Y.TXT");  // the name as it was used
  EXPECT_FALSE(std::filesystem::exists("Y.MRG"));

  // A name whose tag name would be itself.
  std::snprintf(ports[4].capture_name, sizeof ports[4].capture_name, "Z.MRG");
  toggle_capture(4);
  form_key(13, 0);
  EXPECT_EQ(ports[4].capture_on, 0);
  EXPECT_FALSE(std::filesystem::exists("Z.MRG"));
  EXPECT_EQ(capture_pending, -1);
}

// While bytes keep coming the loop never gets an idle pass. What the
// captures hold still reaches their files within half a second of being
// taken, and not at every byte; a capture started meanwhile too.
TEST_F(Capture, BusyPassesWriteTheCapturesOutWithinHalfASecond) {
  commit_capture(0);
  ASSERT_EQ(ports[0].capture_on, 1);
  const std::string port_file = "CAPMON1.TXT", merged_file = "CAPMRG.TXT", tags = "CAPMRG.MRG";
  auto size = [](const std::string& name) { return read_bytes(name).size(); };
  constexpr int MERGED_FROM_MS = 700;
  for (int ms = 0; ms < 2500; ++ms) {
    if (ms == MERGED_FROM_MS) {
      commit_capture(4);
      ASSERT_EQ(ports[4].capture_on, 1);
    }
    scripted_line(0).push_rx("x");  // one byte a millisecond
    testing_support::run_for(1000, 250);
    for (int i = 0; i < port_count; ++i) monitor_visit(i);
    capture_pass(false);
    // Byte number k was taken by millisecond k; those taken 510 ms ago or
    // more are in the files.
    const size_t own_due = ms >= 510 ? static_cast<size_t>(ms - 510) : 0;
    ASSERT_GE(size(port_file), own_due) << "at " << ms << " ms";
    if (ms >= MERGED_FROM_MS + 510) {
      const size_t merged_due = static_cast<size_t>(ms - MERGED_FROM_MS - 510);
      ASSERT_GE(size(merged_file), merged_due) << "at " << ms << " ms";
      ASSERT_EQ(size(tags), size(merged_file)) << "at " << ms << " ms";
    }
    if (ms == 300) {
      EXPECT_EQ(size(port_file), 0u) << "written out at every byte";
    }
  }
}

// Bursts of 40 bytes at 115200 baud, 300 ms apart on each of two ports, the
// second port 150 ms after the first: on the machine's clock every time
// file has one record per burst, at the burst's first byte, and the gaps
// between records are exactly those between the bursts.
TEST_F(Capture, TimeRecordsMarkEveryBurstWithTheGapsThatWereSent) {
  port_count = 2;
  commit_capture(0);
  commit_capture(1);
  commit_capture(MERGED_CAPTURE);
  ASSERT_TRUE(ports[0].capture_on && ports[1].capture_on && ports[MERGED_CAPTURE].capture_on);
  constexpr int BURSTS = 6;
  constexpr uint64_t APART_US = 150000;
  std::string sent[2];
  run_loop(APART_US);  // a clock reading of 0 would stand for "no arrival time"
  for (int j = 0; j < 2 * BURSTS; ++j) {
    std::string burst(40, static_cast<char>('A' + j));
    scripted_line(static_cast<size_t>(j % 2)).push_rx(burst);
    sent[j % 2] += burst;
    run_loop(APART_US);
  }
  close_all_captures();
  EXPECT_EQ(file_text("CAPMON1.TXT"), sent[0]);
  EXPECT_EQ(file_text("CAPMON2.TXT"), sent[1]);
  auto check = [](const char* name, int every, uint64_t gap_us) {
    testing_support::TimeFileText t;
    std::string why;
    ASSERT_TRUE(testing_support::read_time_file(name, t, &why)) << name << ": " << why;
    ASSERT_EQ(t.records.size(), static_cast<size_t>(2 * BURSTS / every)) << name;
    for (size_t j = 0; j < t.records.size(); ++j) {
      EXPECT_EQ(t.records[j].offset, 40u * j) << name << " burst " << j;
      EXPECT_EQ(t.records[j].micros - t.records[0].micros, j * gap_us) << name << " burst " << j;
    }
  };
  check("CAPMON1.TIM", 2, 2 * APART_US);
  check("CAPMON2.TIM", 2, 2 * APART_US);
  check("CAPMRG.TIM", 1, APART_US);
}

TEST_F(Capture, AShutdownSignalClosesEveryCaptureFirst) {
  toggle_capture(0);
  form_key(13, 0);
  toggle_capture(4);
  form_key(13, 0);
  receive("held in the stream buffers");
  ASSERT_EQ(read_bytes("CAPMON1.TXT").size(), 0u);  // nothing flushed per byte
  hosted::note_signal(SIGHUP);
  int status = -1;
  try {
    enable();  // the next delivery point
  } catch (const hosted::ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 128 + SIGHUP);
  EXPECT_EQ(ports[0].capture_on, 0);
  EXPECT_EQ(ports[4].capture_on, 0);
  EXPECT_EQ(file_text("CAPMON1.TXT"), "held in the stream buffers");
  EXPECT_EQ(file_text("CAPMRG.TXT"), "held in the stream buffers");
  EXPECT_EQ(file_text("CAPMRG.MRG"), std::string(26, '0'));
}

}  // namespace

