// The pages shown over the screen (F12 help and menu, Alt-W wiring) and an
// open form that must stay in view under the commands that redraw the
// status rows.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "terminal/console_state.h"
#include "pc/machine.h"
#include "monitor/capture.h"
#include "monitor/help_page.h"
#include "monitor/port_rec.h"
#include "monitor/screen_page.h"
#include "monitor/serial/port_control.h"
#include "tests/support/pc_keys.h"
#include "tests/monitor/monitor_fixture.h"
#include "tests/support/serial_rig.h"

namespace monitor_tests {
namespace {

using namespace testing_support::pc_keys;

using testing_support::scripted_line;


// Looks at the screen once a page is shown and the visits under it have
// nothing left to do, then types the keys that go on.
class UnderPage : public hosted::Participant {
 public:
  UnderPage(std::function<void()> look, std::string then) : look_(std::move(look)), then_(std::move(then)) {
    hosted::add_participant(this);
  }
  ~UnderPage() override { hosted::remove_participant(this); }
  void service(const pollfd*, size_t, uint64_t) override {
    if (done_ || !page_shown) return;
    done_ = true;
    if (look_) look_();
    hosted::push_keys(then_);
  }
  bool done() const { return done_; }

 private:
  std::function<void()> look_;
  std::string then_;
  bool done_ = false;
};

struct Screen {
  std::vector<std::string> rows;
  std::string attrs;
  static Screen now() {
    Screen s;
    for (int r = 0; r < 25; ++r) {
      s.rows.push_back(row(r));
      for (int c = 0; c < 80; ++c) s.attrs += static_cast<char>(attr(r, c));
    }
    return s;
  }
  bool operator==(const Screen&) const = default;
};

class Pages : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    testing_support::serial_rig_builtin();
    std::memset(saved_vector, 0, sizeof saved_vector);
    tag_fp = nullptr;
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(scratch_.path());
    start();
    testing_support::run_for(10'000);  // the line settings reach the lines
  }
  void TearDown() override {
    close_all_captures();
    std::filesystem::current_path(old_dir_);
  }
  // Takes the bytes a peer sent into the port's receive queue, as the
  // service routine does while the loop is busy elsewhere.
  static void arrive(int port, const std::string& bytes) {
    scripted_line(static_cast<size_t>(port)).push_rx(bytes);
    testing_support::run_for(100'000);
  }
  static std::string sent(int port) {
    testing_support::run_for(100'000);
    return scripted_line(static_cast<size_t>(port)).take_tx();
  }
  std::filesystem::path old_dir_;
};

// ---- a form that is open stays in view ----

TEST_F(Pages, AResizeUnderAnOpenFormShowsTheFormAgainWithWhatIsTypedIntoIt) {
  keys(ALT_F3);
  const std::string form23 = row(23), form24 = row(24);
  ASSERT_EQ(form23.substr(0, 20), "Enter F3 key label: ");
  keys(ALT_S + "\r");
  EXPECT_EQ(row(23), form23);
  EXPECT_EQ(row(24), form24);
  EXPECT_EQ(form_active, 1);
  keys("hello");
  EXPECT_EQ(row(23).substr(20, 5), "hello");
  EXPECT_EQ(hosted::console().cursor_row - 1, 23);
  keys("\r");
  EXPECT_STREQ(fkeys[2].label, "hello");
  EXPECT_EQ(row(23).substr(0, 6), " 1=ENQ");  // the legend is back with the form closed
  EXPECT_EQ(sent(0), "");
}

TEST_F(Pages, HoldAndAClosingCaptureLeaveAnOpenFormOnItsRows) {
  keys(PGDN + "\r");
  ASSERT_EQ(ports[0].capture_on, 1);
  keys(ALT_P);
  const std::string form23 = row(23), form24 = row(24);
  ASSERT_EQ(form23.substr(0, 4), "IRQ:");
  keys(ALT_H);
  EXPECT_EQ(ports[0].hold, 1);
  EXPECT_EQ(row(10).substr(50, 3), "<H>");
  EXPECT_EQ(row(23), form23);
  EXPECT_EQ(row(24), form24);
  keys(PGDN);
  EXPECT_EQ(ports[0].capture_on, 0);
  EXPECT_EQ(row(10)[0], ' ');
  EXPECT_EQ(row(23), form23);
  EXPECT_EQ(row(24), form24);
  keys(ESC);
  EXPECT_EQ(row(23).substr(0, 6), " 1=ENQ");
}

// ---- the help page and its menu ----

TEST_F(Pages, HelpListsEveryKeyOnARowOfItsOwnAndAnyOtherKeyOnlyClosesIt) {
  const Screen before = Screen::now();
  Screen seen;
  UnderPage under([&] { seen = Screen::now(); }, "q");
  keys(F12);
  ASSERT_TRUE(under.done());
  ASSERT_EQ(seen.rows.size(), 25u);
  ASSERT_LE(help_key_count, 23);
  for (int k = 0; k < help_key_count; ++k) {
    SCOPED_TRACE(help_keys[k].key);
    EXPECT_EQ(seen.rows[1 + k].substr(4, std::strlen(help_keys[k].key)), help_keys[k].key);
    EXPECT_NE(seen.rows[1 + k].find(help_keys[k].what), std::string::npos);
  }
  EXPECT_NE(seen.rows[24].find("A letter runs its command"), std::string::npos);
  EXPECT_EQ(Screen::now(), before);
  EXPECT_EQ(page_shown, 0);
  EXPECT_EQ(sent(0), "");  // the closing key is not transmitted
}

TEST_F(Pages, EveryCommandHasAMenuLetterOfItsOwn) {
  // Every key the monitor binds, the ten-key rows by their first.
  const std::set<int> bound = {0x48, 0x50, 0x4B, 0x4D, 0x2D, 0x1F, 0x2E, 0x3B, 0x68, 0x19, 0x31, 0x23,
                               0x51, 0xA1, 0x86, 0x11, 0x20, 0x13, 0x14, 0x15, 0x30, 0x2F, 0x12};
  std::set<int> listed, letters;
  for (int k = 0; k < help_key_count; ++k) {
    listed.insert(help_keys[k].ext);
    if (help_keys[k].letter) EXPECT_TRUE(letters.insert(help_keys[k].letter).second) << help_keys[k].letter;
    else EXPECT_EQ(help_keys[k].ext, 0x86) << "only the page's own key has no letter";
  }
  EXPECT_EQ(listed, bound);
  int digit = 0;
  EXPECT_EQ(menu_code('f', '1', &digit), 0x3B);
  EXPECT_EQ(menu_code('F', '0', &digit), 0x44);
  EXPECT_EQ(menu_code('k', '9', &digit), 0x70);
  EXPECT_EQ(menu_code('k', '0', &digit), 0x71);
  EXPECT_EQ(digit, 1);
  EXPECT_EQ(menu_code('k', 'x', &digit), 0);
  EXPECT_EQ(menu_code('x', 0, &digit), 0x2D);
  EXPECT_EQ(digit, 0);
  EXPECT_EQ(menu_code('q', 0, &digit), 0);
  EXPECT_EQ(menu_code('#', 0, &digit), 0);
}

// A key that does something must be on the help page: every extended code
// the page does not list leaves the screen, the lines and the state as they
// were, with no form or page open and nothing sent.
TEST_F(Pages, EveryExtendedKeyTheHelpPageLeavesOutDoesNothing) {
  std::set<int> listed;
  for (int k = 0; k < help_key_count; ++k) {
    for (int n = 0; n < (help_keys[k].numbered ? 10 : 1); ++n) listed.insert(help_keys[k].ext + n);
  }
  arrive(0, "seen");
  for (int i = 0; i < 8; ++i) monitor_visit(0);  // shown, and the visits after it find nothing to do
  const Screen before = Screen::now();
  ASSERT_EQ(before.rows[1].substr(0, 4), "seen");
  const auto& line = testing_support::rig_uart(0).state();
  const bool dtr = line.applied_dtr, rts = line.applied_rts;
  const uint8_t mcr = line.mcr, lcr = line.lcr;  // a pulse or a break shows here at once
  int tried = 0;
  for (int ext = 1; ext <= 0xFF; ++ext) {
    if (listed.count(ext)) continue;
    SCOPED_TRACE(ext);
    ++tried;
    keys(std::string(1, '\0') + static_cast<char>(ext));
    ASSERT_EQ(line.mcr, mcr);
    ASSERT_EQ(line.lcr, lcr);
    testing_support::run_for(20'000);
    ASSERT_EQ(form_active, 0);
    ASSERT_EQ(page_shown, 0);
    ASSERT_EQ(selected, 0);
    ASSERT_EQ(line.applied_dtr, dtr);
    ASSERT_EQ(line.applied_rts, rts);
    const Screen now = Screen::now();
    for (int r = 0; r < 25; ++r) ASSERT_EQ(now.rows[r], before.rows[r]) << "row " << r;
    ASSERT_EQ(now.attrs, before.attrs);
    ASSERT_EQ(sent(0), "");
  }
  EXPECT_EQ(tried, 255 - static_cast<int>(listed.size()));
  EXPECT_EQ(ports[0].hold, 0);
  EXPECT_EQ(ports[0].capture_on, 0);
}

TEST_F(Pages, AMenuLetterRunsItsCommandOnceThePageHasClosed) {
  ASSERT_TRUE(testing_support::rig_uart(0).state().applied_dtr);
  keys(F12 + "d");  // Alt-D: DTR of the selected port off
  testing_support::run_for(10'000);
  EXPECT_FALSE(testing_support::rig_uart(0).state().applied_dtr);

  keys(F12 + "f2");
  EXPECT_EQ(page_shown, 0);
  EXPECT_EQ(sent(0), "\x10" "A2\r");

  keys(F12 + "K0");
  EXPECT_EQ(form_active, 1);
  EXPECT_EQ(row(23).substr(0, 20), "Enter F10 key label:");
  keys(ESC);

  keys(F12 + "j");
  EXPECT_EQ(selected, 1);
  keys(F12 + "H");
  EXPECT_EQ(ports[1].hold, 1);
  keys(F12 + "p");
  EXPECT_EQ(form_active, 1);
  EXPECT_EQ(row(23).substr(0, 4), "IRQ:");
  keys(ESC);

  const Screen before = Screen::now();
  keys(F12 + "f" + ESC);  // a digit was wanted: nothing runs
  EXPECT_EQ(Screen::now(), before);
  EXPECT_EQ(sent(1), "");
  EXPECT_EQ(keys_until_exit(F12 + "x"), 0);
}

TEST_F(Pages, NeitherPageOpensOverAnOpenForm) {
  keys(ALT_P);
  const std::string form23 = row(23), form24 = row(24);
  keys(F12 + ALT_W + "\t\t9600");
  EXPECT_EQ(page_shown, 0);
  EXPECT_EQ(row(24), form24);
  EXPECT_EQ(row(23).substr(21, 12), "Baud: 9600  ");
  keys("\r");
  EXPECT_EQ(ports[0].baud, 9600);
  EXPECT_EQ(sent(0), "");
}

TEST_F(Pages, BytesArrivingUnderAPageAreCapturedCountedAndShownOnceItCloses) {
  keys(PGDN + "\r");
  ASSERT_EQ(ports[0].capture_on, 1);
  arrive(0, "abc");
  bool taken_under_page = false;
  std::string page_row1;
  UnderPage under(
      [&] {
        taken_under_page = ports[0].rxq.count == 0;
        page_row1 = row(1);
      },
      "q");
  keys(F12);
  ASSERT_TRUE(under.done());
  EXPECT_TRUE(taken_under_page);
  EXPECT_EQ(page_row1.substr(1, 2), "U ");  // the page, not the bytes
  EXPECT_EQ(row(1).substr(0, 3), "abc");
  EXPECT_EQ(row(21).substr(0, 3), "abc");  // the combined window
  EXPECT_EQ(row(10).substr(19, 8), "       3");
  close_all_captures();
  EXPECT_EQ(testing_support::read_bytes(scratch_.file("CAPMON1.TXT")), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

// ---- the wiring page ----

TEST_F(Pages, WiringShowsEachPortsLineStateCountsAndSettings) {
  arrive(0, "hello");
  keys("ab");
  EXPECT_EQ(sent(0), "ab");
  scripted_line(1).set_health(hosted::LineHealth::down, "not found");
  Screen seen;
  UnderPage under([&] { seen = Screen::now(); }, "x");
  keys(ALT_W);
  ASSERT_TRUE(under.done());
  EXPECT_EQ(seen.rows[0].substr(0, 20), " Wiring of the ports");
  EXPECT_EQ(seen.rows[1].substr(0, 18), " Port 1  Monitor 1");
  EXPECT_NE(seen.rows[1].find("address 03F8  IRQ 4"), std::string::npos);
  EXPECT_EQ(seen.rows[2], "   wired to  scripted" + std::string(59, ' '));
  EXPECT_EQ(seen.rows[3].substr(0, 20), "   state     working");
  EXPECT_EQ(seen.rows[4].substr(13, 21), "           5 bytes in");
  EXPECT_EQ(seen.rows[4].substr(37, 22), "           2 bytes out");
  EXPECT_EQ(seen.rows[5].substr(0, 50), "   applied   1200 baud 8N1, DTR on, RTS on        ");
  EXPECT_NE(seen.rows[6].find("address 02F8  IRQ 3"), std::string::npos);
  EXPECT_EQ(seen.rows[8].substr(0, 45), "   state     not found, retrying every second");
  EXPECT_EQ(static_cast<uint8_t>(seen.attrs[8 * 80 + 13]), 0x74);
  for (int r = 11; r <= 23; ++r) EXPECT_EQ(seen.rows[r], std::string(80, ' ')) << r;
  EXPECT_EQ(seen.rows[24].substr(0, 25), " Any key closes this page");
  EXPECT_EQ(page_shown, 0);
  EXPECT_EQ(sent(0), "");  // the closing key is not transmitted
  EXPECT_EQ(row(1).substr(0, 5), "hello");
}

// Looks at the screen at each poll round under a page: the first look
// makes bytes arrive on port 0's line, the second sees what the page made
// of them and closes it.
class TwoLooks : public hosted::Participant {
 public:
  TwoLooks() { hosted::add_participant(this); }
  ~TwoLooks() override { hosted::remove_participant(this); }
  void service(const pollfd*, size_t, uint64_t) override {
    if (!page_shown || looks.size() == 2) return;
    looks.push_back(row(4));
    if (looks.size() == 1) scripted_line(0).push_rx("xyz");
    else hosted::push_keys("q");
  }
  std::vector<std::string> looks;
};

TEST_F(Pages, WiringFollowsTheCountsWhileShown) {
  arrive(0, "hello");
  TwoLooks under;
  keys(ALT_W);
  ASSERT_EQ(under.looks.size(), 2u);
  EXPECT_EQ(under.looks[0].substr(13, 21), "           5 bytes in");
  EXPECT_EQ(under.looks[1].substr(13, 21), "           8 bytes in");
}

}  // namespace
}  // namespace monitor_tests
