// A port whose line does not work says so on its status row, in place of the
// settings, and the row is as before once the line works again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/screen.h"
#include "monitor/layout.h"
#include "monitor/status_rows.h"
#include "monitor/port_rec.h"
#include "monitor/serial/port_control.h"
#include "pc/machine.h"
#include "platform/line_state.h"
#include "service/command_line.h"
#include "tests/monitor/monitor_fixture.h"
#include "tests/support/command_line_for_tests.h"
#include "tests/support/serial_rig.h"

namespace monitor_tests {
namespace {

using hosted::LineHealth;
using testing_support::scripted_line;

// Checks how a line that fails is reported: the wording from line_notice(), the notice on port 0's
// status row, the error log on stderr and the figures from line_report(). A test sets the health
// of a scripted line and the row follows at the next monitor_visit(), so a visit comes before the
// row is read again. The notice is right-aligned in columns 47 to 79, which is 33 characters; room
// counts the terminating zero as well, hence 34.
std::string notice(const char* name, const char* why, const char* suffix, size_t room = 34) {
  char out[128];
  line_notice(name, why, suffix, out, room);
  return out;
}

TEST(LineNoticeText, TheReasonComesFirstThenTheRetryThenTheName) {
  struct Case {
    const char* name;
    const char* why;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {"/dev/ttyUSB0", "not found", ", retrying", "/dev/ttyUSB0: not found, retrying"},  // 33: fits whole
      {"/dev/ttyUSB10", "not found", ", retrying", "ttyUSB10: not found, retrying"},
      {"tcp:10.0.0.1:5000", "refused", ", retrying", "10.0.0.1:5000: refused, retrying"},
      {"tcp:127.0.0.1:5000", "refused", ", retrying", "127.0.0.1:5000: refused, retrying"},
      {"tcp:127.0.0.1:50000", "refused", ", retrying", "tcp:127.0.0.1:50000: refused"},
      {"rfc2217:host:4000", "refused port settings", "", "host:4000: refused port settings"},
      {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "not found", ", retrying",
       "..if00-port0: not found, retrying"},
      {"/dev/ttyUSB0", "held by picocom (4242)", ", retrying", "ttyUSB0: held by picocom (4242)"},
      {"/dev/serial/by-id/usb-FTDI-port0", "permission denied (group dialout)", ", retrying",
       "permission denied (group dialout)"},
      {"/x", "a reason far too long to fit the columns it is given", ", retrying",
       "a reason far too long to fit the c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = notice(c.name, c.why, c.suffix, 34);
    EXPECT_EQ(text, std::string(c.expected).substr(0, 33));
    EXPECT_LE(text.size(), 33u);
  }
}

class LineNotices : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    // The scripted lines are in place before start(), so that the ports come up on them.
    testing_support::serial_rig_builtin();
    std::memset(saved_vector, 0, sizeof saved_vector);
    start();
  }
  // The status row of port 0 (two ports by default: rows 1 to 9, then 10).
  static constexpr int ROW = 10;
  // row() gives characters only; this gives the 80 attribute bytes as a string, so a colour left
  // behind by a notice is caught too.
  static std::string attrs(int r) {
    std::string out;
    for (int c = 0; c < 80; ++c) out += static_cast<char>(attr(r, c));
    return out;
  }
  void visit() { monitor_visit(0); }
};

TEST_F(LineNotices, ADownLineNamesItsWiringAndReasonInPlaceOfTheSettingsUntilItWorks) {
  const std::string row_before = row(ROW), attrs_before = attrs(ROW);
  EXPECT_EQ(row_before.substr(47), "       H=N I=04   03F8,1200,N,8,1");

  scripted_line(0).set_health(LineHealth::down, "not found");
  visit();
  EXPECT_EQ(row(ROW).substr(0, 47), row_before.substr(0, 47));  // counter, modem lines and label stay
  EXPECT_EQ(row(ROW).substr(47), "    scripted: not found, retrying");
  // The notice is 29 characters and starts at column 80 - 29 = 51, so the alarm colour 74h covers
  // 51 to 79 and column 50 keeps its own.
  EXPECT_EQ(attr(ROW, 50), 0x31);
  EXPECT_EQ(attr(ROW, 51), 0x74);
  EXPECT_EQ(attr(ROW, 79), 0x74);
  EXPECT_EQ(row(20).substr(65), "02F8,1200,N,8,1");

  // A full redraw (Alt-H) keeps the notice; the hold marker shows where a
  // short notice leaves it room.
  keys(std::string("\0\x23", 2));
  // The hold marker's columns 50 to 52 run into this notice, so it stays hidden; the next notice
  // has 21 characters, starts at 59 and lets it show.
  EXPECT_EQ(row(ROW).substr(47), "    scripted: not found, retrying");
  scripted_line(0).set_health(LineHealth::down, "x");
  visit();
  EXPECT_EQ(row(ROW).substr(47), "   <H>      scripted: x, retrying");
  keys(std::string("\0\x23", 2));
  EXPECT_EQ(row(ROW).substr(47), "            scripted: x, retrying");

  scripted_line(0).set_health(LineHealth::working);
  visit();
  EXPECT_EQ(row(ROW), row_before);
  EXPECT_EQ(attrs(ROW), attrs_before);
}

TEST_F(LineNotices, ALineThatCameBackSaysSoForAFewSecondsThenTheRowIsAsBefore) {
  const std::string row_before = row(ROW), attrs_before = attrs(ROW);
  // This first working state is what makes the later return count as a reconnection; without it
  // the settings would come back directly.
  scripted_line(0).set_health(LineHealth::working);
  scripted_line(0).set_health(LineHealth::down, "unplugged");
  visit();
  EXPECT_EQ(row(ROW).substr(47), "    scripted: unplugged, retrying");
  scripted_line(0).set_health(LineHealth::working);
  visit();
  EXPECT_EQ(row(ROW).substr(47), "            scripted: reconnected");
  EXPECT_EQ(attr(ROW, 79), 0x13);  // the highlight colour, no alarm
  // Times are in microseconds: the notice is still there after 2.9 seconds and gone after 3.1.
  testing_support::run_for(2'900'000, 100'000);
  visit();
  EXPECT_EQ(row(ROW).substr(69), "reconnected");
  testing_support::run_for(200'000, 100'000);
  visit();
  EXPECT_EQ(row(ROW), row_before);
  EXPECT_EQ(attrs(ROW), attrs_before);
}

TEST_F(LineNotices, ALineNeverUpThatStartsWorkingShowsItsSettingsAtOnce) {
  scripted_line(0).set_health(LineHealth::waiting, "opening");
  scripted_line(0).set_health(LineHealth::down, "not found");
  visit();
  scripted_line(0).set_health(LineHealth::working);
  visit();
  EXPECT_EQ(row(ROW).substr(65), "03F8,1200,N,8,1");
}

TEST_F(LineNotices, WaitingForAPeerAndAFaultWithoutRetry) {
  const std::string row_before = row(ROW);
  scripted_line(0).set_health(LineHealth::waiting, "nobody holds it");
  visit();
  EXPECT_EQ(row(ROW), row_before);  // no alarm

  // A fault is not retried, so the text has no retry note and its 31 characters start at column
  // 49.
  scripted_line(0).set_health(LineHealth::fault, "refused port settings");
  visit();
  EXPECT_EQ(row(ROW).substr(47), "  scripted: refused port settings");
  EXPECT_EQ(attr(ROW, 79), 0x74);
}

TEST_F(LineNotices, APortThatDidNotStartKeepsItsOwnText) {
  ports[0].irq = 1;  // not a line the driver serves
  layout_windows(0);
  ASSERT_EQ(std::string(ports[0].status_text), "Invalid IRQ");
  scripted_line(0).set_health(LineHealth::down, "not found");
  visit();
  EXPECT_EQ(row(ROW).substr(69), "Invalid IRQ");
}

TEST_F(LineNotices, TheFlowIndicatorAndAHeldPortStayWhenTheLineComesBack) {
  ports[0].hold = 1;
  draw_status();
  // Columns 45 and 46 lie just left of the notice; the mark is written straight to the screen, so
  // taking the notice away must not blank them.
  put_text(ROW * 80 + 45, border1, "<1");  // as the service routine writes it
  const std::string row_before = row(ROW);
  EXPECT_EQ(row_before.substr(45, 8), "<1   <H>");
  scripted_line(0).set_health(LineHealth::down, "x");
  visit();
  scripted_line(0).set_health(LineHealth::working);
  visit();
  EXPECT_EQ(row(ROW), row_before);
}

// A break and bytes with parity errors from the line: the log of an
// unattended run says so, at most once a second per kind, with how many
// came meanwhile.
TEST_F(LineNotices, ReceiveErrorsAreLoggedAtMostOnceASecondPerKind) {
  hosted::command_line_for_tests().headless = true;
  auto errors_logged = [&](auto&& step) {
    testing::internal::CaptureStderr();
    step();
    return testing::internal::GetCapturedStderr();
  };
  // Break and parity error are limited separately, so both are logged although they fall in the
  // same second.
  std::string said = errors_logged([&] {
    scripted_line(0).push_condition(hosted::LINE_BREAK);
    visit();
    scripted_line(0).push_condition(hosted::LINE_PARITY);
    scripted_line(0).push_rx("A");
    visit();
  });
  EXPECT_NE(said.find(" COM1 scripted: break\n"), std::string::npos) << said;
  EXPECT_NE(said.find(" COM1 scripted: parity error\n"), std::string::npos) << said;
  said = errors_logged([&] {
    for (int k = 0; k < 3; ++k) {
      scripted_line(0).push_condition(hosted::LINE_PARITY);
      scripted_line(0).push_rx("B");
      visit();
    }
  });
  EXPECT_EQ(said.find("parity error"), std::string::npos) << "held back within the second: " << said;
  said = errors_logged([&] {
    hosted::advance_clock(1'000'000);
    visit();
  });
  // Three, not four: the first parity error was logged when it came, and the count covers only
  // those held back since.
  EXPECT_NE(said.find(" COM1 scripted: parity error, 3 times\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("break"), std::string::npos) << said;
  LineReport r;
  line_report(0x3F8, &r);
  EXPECT_EQ(r.breaks, 1u);
  // The report counts every error, logged or not: 1 + 3 parity errors.
  EXPECT_EQ(r.parity_errors, 4u);
  hosted::command_line_for_tests().headless = false;
}

TEST(LineReportOfTheMachine, AddressIrqCountsAndWhatWasApplied) {
  // Only one line exists here, at 2F8h, so scripted_line(0) is that one and 3F8h reports LINE_NONE
  // with a return of 1.
  testing_support::serial_rig({{0x2F8, 3}});
  LineReport r;
  EXPECT_EQ(line_report(0x3F8, &r), 1);
  EXPECT_EQ(r.state, LINE_NONE);
  ASSERT_EQ(line_report(0x2F8, &r), 0);
  EXPECT_EQ(r.state, LINE_WORKING);
  EXPECT_EQ(std::string(r.wiring), "scripted");
  EXPECT_EQ(r.irq, 3);
  EXPECT_EQ(r.applied, 0);

  // The value of line_changes() has no meaning of its own here; it is only compared with an
  // earlier one to see whether anything moved.
  uint32_t changes = line_changes();
  scripted_line(0).set_health(LineHealth::down, "refused");
  EXPECT_NE(line_changes(), changes);
  changes = line_changes();
  scripted_line(0).set_health(LineHealth::down, "refused");
  EXPECT_EQ(line_changes(), changes);  // the same again is no change
  line_report(0x2F8, &r);
  EXPECT_EQ(r.state, LINE_DOWN);
  EXPECT_EQ(std::string(r.why), "refused");
}

}  // namespace
}  // namespace monitor_tests
