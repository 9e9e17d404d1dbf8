// The frame's fixed rows: title, status rows by column, legend, help lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/screen.h"
#include "monitor/frame_texts.h"
#include "monitor/status_rows.h"
#include "monitor/port_rec.h"
#include "platform/interrupts.h"
#include "platform/io_ports.h"
#include "tests/monitor/monitor_fixture.h"

namespace monitor_tests {
namespace {

class StatusRows : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    start();
  }
  // Every attribute of a row between two columns, inclusive.
  static std::string attrs(int r, int from, int to) {
    std::string out;
    for (int c = from; c <= to; ++c) out += static_cast<char>(attr(r, c));
    return out;
  }
};

TEST_F(StatusRows, TitleRow) {
  EXPECT_EQ(row(0), std::string(" Tapline MKRX 2.3") + std::string(11, ' ') +
                        "  Serial Line Monitor   " + std::string(16, ' ') + "Dec  1 1996 ");
  EXPECT_EQ(attrs(0, 0, 79), std::string(80, '\x31'));
}

TEST_F(StatusRows, HelpLinesByteForByte) {
  const std::string page0 =
      " \x18\x19 Select Port  Alt-P Port Settings  Alt-F? Set F?  Alt-N Cfg  Alt-X Exit    \x1A";
  const std::string page1 =
      " \x1B Alt-C Clear  Alt-S Size  Alt-H Hold  PgDn Capture  Alt-PgDn Merge Capture   ";
  video_base[1999] = 0x4E5A;  // column 79 is never written
  ports[0].color1 = 0x5C;
  for (int16_t page : {0, 1, 7}) {
    SCOPED_TRACE(page);
    draw_help(page);
    EXPECT_EQ(row(24), (page == 0 ? page0 : page1) + "Z");
    EXPECT_EQ(attrs(24, 0, 78), std::string(79, '\x5C'));
    EXPECT_EQ(attr(24, 79), 0x4E);
  }
}

TEST_F(StatusRows, LegendByteForByte) {
  std::strcpy(fkeys[4].label, "HELLO");
  ports[4].capture_on = 1;
  draw_status();
  EXPECT_EQ(row(23),
            "*1=ENQ   2=BDG   3=      4=      5=HELLO 6=      7=      8=      9=     10=     ");
  std::string expected_attrs;
  for (int k = 0; k < 10; ++k) expected_attrs += std::string(3, '\x31') + std::string(5, '\x13');
  expected_attrs[0] = '\xF0';
  EXPECT_EQ(attrs(23, 0, 79), expected_attrs);
}

TEST_F(StatusRows, LongLegendLabelsStayOnTheLegendRow) {
  std::memset(fkeys[0].label, 'A', sizeof fkeys[0].label);  // no terminator
  std::memset(fkeys[9].label, 'Z', sizeof fkeys[9].label);
  const std::string help = row(24);
  draw_status();
  EXPECT_EQ(row(23).substr(0, 11), " 1=AAAAA 2=");
  EXPECT_EQ(row(23).substr(72), "10=ZZZZZ");
  EXPECT_EQ(row(24), help);
}

TEST_F(StatusRows, EveryItemInItsColumns) {
  PortRec& p = ports[1];
  p.msr = 0xF0;
  p.hold = 1;
  p.capture_on = 1;
  p.rx_count = 1234;
  p.handshake = 'X';
  std::strcpy(p.status_text, "1200 N 8 1");
  selected = 1;
  draw_status();
  //            0         1         2         3         4         5         6         7
  //            01234567890123456789012345678901234567890123456789012345678901234567890123456789
  EXPECT_EQ(row(20), "* CD  RI  DSR CTS      1234         Monitor 2     <H> H=X I=03        1200 N 8 1");
  EXPECT_EQ(attr(20, 0), 0xF0);
  EXPECT_EQ(attrs(20, 1, 35), std::string(35, '\x31'));
  EXPECT_EQ(attrs(20, 36, 44), std::string(9, '\x13'));  // selected label
  EXPECT_EQ(attrs(20, 50, 52), std::string(3, '\x13'));  // hold marker
  EXPECT_EQ(attrs(20, 53, 79), std::string(27, '\x31'));
  EXPECT_EQ(attrs(10, 36, 44), std::string(9, '\x31'));  // port 0 not selected

  p.msr = 0x50;  // RI and CTS only
  p.hold = 0;
  p.capture_on = 0;
  draw_status();
  EXPECT_EQ(row(20).substr(0, 20), "      RI      CTS   ");
  EXPECT_EQ(row(20).substr(48, 6), "      ");
}

TEST_F(StatusRows, LongTextsCoverTheirNeighboursAsDrawnInOrder) {
  PortRec& p = ports[0];
  std::strcpy(p.status_text, "  Can not set UART at 03F8");
  std::strcpy(p.label, "ABCDEFGHIJKLMNO");
  p.rx_count = 4294967295u;
  draw_status();
  EXPECT_EQ(row(10).substr(54), "  Can not set UART at 03F8");
  EXPECT_EQ(row(10).substr(33, 15), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(row(10).substr(19, 10), "4294967295");
}

// The counter is redrawn for every byte, and the interrupt service may have
// counted several since: each count, one after another or in steps, across
// carries and past its eight columns, and after a jump or a reset, shows as
// "%8lu" prints it.
TEST_F(StatusRows, ByteCounterShowsEveryCountAsPrinted) {
  draw_status();
  const int16_t saved_border = border1;
  border1 = 0x5A;  // unlike the row around it: the counter's cells must take it
  struct Run {
    unsigned long from, to, step;
  } const runs[] = {{0, 120, 1},         {995, 1005, 1},     {99999990, 100000010, 1}, {4294967290u, 4294967295u, 1},
                    {0, 3, 1},           {7, 7, 1},          {12, 11, 1},              {3, 400, 7},
                    {9999990, 10000300, 13}, {99999000, 100009000, 997}, {4294960000u, 4294967295u, 1111},
                    {5, 4294967295u, 4294967290u}, {10, 99999999, 99999989}};
  for (const Run& r : runs) {
    for (unsigned long n = r.from;; n = r.from <= r.to ? std::min(n + r.step, r.to) : n - r.step) {
      ports[0].rx_count = n;
      draw_rx_count(0);
      char expected[24];
      int length = std::snprintf(expected, sizeof expected, "%8lu", n);
      ASSERT_EQ(row(10).substr(19, length), expected) << n;
      ASSERT_EQ(attrs(10, 19, 19 + length - 1), std::string(length, static_cast<char>(border1))) << n;
      if (n == r.to) break;
    }
  }
  border1 = saved_border;
}

// The counter is drawn for every byte: drawing it is no delivery point, so a
// request that is already latched waits for the loop's next one rather than
// running the service routine in the middle of a byte's visit.
int requests_served = 0;
void count_request() {
  ++requests_served;
  hosted::set_irq_line(6, false, 9);
  outp(0x20, 0x20);
}

TEST_F(StatusRows, ByteCounterDrawDeliversNoInterrupt) {
  draw_status();
  const isr_t saved = get_vector(0x0E);
  set_vector(0x0E, count_request);
  outp(0x21, static_cast<uint8_t>(inp(0x21) & ~0x40));
  requests_served = 0;
  hosted::set_irq_line(6, true, 9);
  ports[0].rx_count = 4321;
  draw_rx_count(0);
  EXPECT_EQ(row(10).substr(19, 8), "    4321");
  EXPECT_EQ(requests_served, 0);
  enable();  // a delivery point: the latched request is served there
  EXPECT_EQ(requests_served, 1);
  set_vector(0x0E, saved);
}

TEST_F(StatusRows, TextsWithoutTerminatorStayOnTheirRow) {
  const std::string below = row(11);
  PortRec& p = ports[0];
  std::memset(p.label, 'L', sizeof p.label);
  std::memset(p.status_text, 'S', sizeof p.status_text);
  draw_status();
  EXPECT_EQ(row(10).substr(15, 50), std::string(50, 'L'));  // label wins: drawn last
  EXPECT_EQ(row(10).substr(65), std::string(15, 'S'));
  EXPECT_EQ(row(11), below);
}

TEST_F(StatusRows, ModemLinesRedrawAloneWithoutTouchingTheRest) {
  ports[0].msr = 0x80;
  draw_status();
  const std::string before = row(10);
  ports[0].msr = 0x20;
  draw_modem_lines(0);
  std::string expected = before;
  expected.replace(2, 2, "  ");
  expected.replace(10, 3, "DSR");
  EXPECT_EQ(row(10), expected);
}

}  // namespace
}  // namespace monitor_tests
