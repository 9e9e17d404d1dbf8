// Port visits with received bytes: where each byte is shown, in which
// colours, what hold and the selection change, one byte per visit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "terminal/console_state.h"
#include "monitor/capture.h"
#include "monitor/form_editor.h"
#include "monitor/layout.h"
#include "monitor/port_rec.h"
#include "monitor/serial/byte_queue.h"
#include "tests/monitor/monitor_fixture.h"

namespace monitor_tests {
namespace {

// Bytes are put straight into a port's receive queue, visits are run by hand, and the screen rows,
// cursor or capture files are then compared. No serial line is involved, so each test decides the
// order in which ports are served. The expected rows all depend on the three-port layout made in
// the set-up.
class Visits : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    start();
    // The layout follows the port count, so the count is set first. Each status row lies just
    // below its window: rows 6, 12 and 18 for ports 0, 1 and 2.
    port_count = 3;
    layout_windows(1);  // windows 1-5, 7-11, 13-17; combined 19-22
  }
  // Bytes as the interrupt service leaves them: queued and counted.
  static void arrive(int port, const std::string& bytes) {
    ports[port].active = 1;
    for (char b : bytes) {
      // A failed assertion here leaves only this helper; the calling test runs on with fewer bytes
      // queued.
      ASSERT_EQ(queue_put(ports[port].rxq, static_cast<uint8_t>(b)), 1);
      ++ports[port].rx_count;
    }
  }
  // A visit takes one byte, so the count must be at least the number queued to drain the port.
  static void visit_all(int port, int times) {
    while (times-- > 0) monitor_visit(port);
  }
};

TEST_F(Visits, ABytesTextGoesToItsWindowAndTheCombinedOneInItsColours) {
  arrive(2, "\r\nA\x7F~");
  visit_all(2, 5);
  // Five bytes fill 14 columns: two names of four, A, a hex form of four, and the tilde. Column 8
  // is therefore the A and column 9 the opening brace.
  EXPECT_EQ(row(13).substr(0, 14), "[CR][LF]A{7F}~");
  EXPECT_EQ(row(19).substr(0, 14), "[CR][LF]A{7F}~");
  for (int r : {13, 19}) {
    EXPECT_EQ(attr(r, 0), 0x07);   // port 3's second colour
    EXPECT_EQ(attr(r, 8), 0x06);   // its first colour
    EXPECT_EQ(attr(r, 9), 0x07);
    EXPECT_EQ(attr(r, 13), 0x06);
  }
  EXPECT_EQ(row(18).substr(19, 8), "       5");
  EXPECT_EQ(row(1), std::string(80, ' '));
  EXPECT_EQ(row(7), std::string(80, ' '));
  // Port 0 is selected: bytes of port 2 leave the cursor where it was.
  EXPECT_EQ(hosted::console().cursor_row, 2);
}

TEST_F(Visits, PortsInterleaveInTheCombinedWindowOneBytePerVisit) {
  arrive(0, "ab");
  arrive(1, "XY");
  monitor_visit(0);
  monitor_visit(1);
  monitor_visit(0);
  EXPECT_EQ(row(19).substr(0, 4), "aXb ");
  EXPECT_EQ(attr(19, 0), 0x02);
  EXPECT_EQ(attr(19, 1), 0x03);
  EXPECT_EQ(row(1).substr(0, 3), "ab ");
  EXPECT_EQ(row(7).substr(0, 2), "X ");
}

TEST_F(Visits, TheSelectedPortsBytesMoveTheCursorUnlessAFormIsOpen) {
  arrive(0, "abc");
  monitor_visit(0);
  EXPECT_EQ(hosted::console().cursor_col, 2);
  form_active = 1;
  monitor_visit(0);
  EXPECT_EQ(hosted::console().cursor_col, 2);
  form_active = 0;
  monitor_visit(0);
  // The cursor column counts from 1. The b shown under the form still moved the window's own
  // position on, so after c the cursor goes from 2 straight to 4.
  EXPECT_EQ(hosted::console().cursor_col, 4);
  EXPECT_EQ(hosted::console().cursor_row, 2);
}

TEST_F(Visits, AHeldPortIsCountedButNotShown) {
  ports[1].hold = 1;
  arrive(1, "held");
  visit_all(1, 4);
  EXPECT_EQ(row(7), std::string(80, ' '));
  EXPECT_EQ(row(19), std::string(80, ' '));
  EXPECT_EQ(row(12).substr(19, 8), "       4");
  ports[1].hold = 0;
  arrive(1, "z");
  monitor_visit(1);
  // One visit is enough to show the z, which proves the held bytes had left the queue, and column
  // 0 that they took up no room.
  EXPECT_EQ(row(7).substr(0, 2), "z ");  // what came during the hold never shows
}

TEST_F(Visits, AHeldPortStillFeedsItsCaptureAndTheMergedOne) {
  std::snprintf(ports[1].capture_name, sizeof ports[1].capture_name, "%s", scratch_.file("P2.TXT").c_str());
  std::snprintf(ports[4].capture_name, sizeof ports[4].capture_name, "%s", scratch_.file("M.TXT").c_str());
  open_capture(1);
  open_capture(4);
  ASSERT_TRUE(ports[1].capture_on && ports[4].capture_on);
  ports[1].hold = 1;
  arrive(1, "h\x13");
  arrive(0, "a");
  visit_all(1, 2);
  monitor_visit(0);
  close_all_captures();
  using testing_support::read_bytes;
  EXPECT_EQ(read_bytes(scratch_.file("P2.TXT")), (std::vector<uint8_t>{'h', 0x13}));
  EXPECT_EQ(read_bytes(scratch_.file("M.TXT")), (std::vector<uint8_t>{'h', 0x13, 'a'}));
  // The companion file holds one digit for each merged byte, the index of the port it came from.
  EXPECT_EQ(read_bytes(scratch_.file("M.MRG")), (std::vector<uint8_t>{'1', '1', '0'}));
  EXPECT_EQ(row(7), std::string(80, ' '));
  EXPECT_EQ(row(19).substr(0, 2), "a ");
}

TEST_F(Visits, TheCounterGivesWayToAReceiveErrorAndComesBack) {
  ports[0].rx_error = 1;
  arrive(0, "a");
  monitor_visit(0);
  EXPECT_EQ(row(6).substr(19, 8), "Rcv Err ");
  ports[0].rx_error = 0;
  monitor_visit(0);
  EXPECT_EQ(row(6).substr(19, 8), "Rcv Err ");  // stays until the next byte
  arrive(0, "b");
  monitor_visit(0);
  // The count is 2 because the byte that arrived during the error was counted too.
  EXPECT_EQ(row(6).substr(19, 8), "       2");
}

}  // namespace
}  // namespace monitor_tests
