// The monitor on a real terminal with its ports on pseudo-terminals: the
// settings forms as a user types into them, what the line then does, and
// every setting back after Alt-X and a new start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lines/tty_settings.h"
#include "tests/support/own_files.h"
#include "tests/support/line_peer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/term_session.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LinePeer;
using testing_support::TermOptions;
using testing_support::TermSession;
namespace keys = testing_support::keys;

class SettingsOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override { on_terminal = testing_support::copy_on_terminal(dir.path()); }
  TermOptions options() const { return on_terminal; }
  static bool shows(TermSession& s, int row, const std::string& text) {
    return s.wait_until([&](const TermSession& t) { return t.row_cp437(row).find(text) != std::string::npos; });
  }
  testing_support::ScratchDir dir;
  TermOptions on_terminal;
};

TEST_F(SettingsOnTerminal, FormsChangeThePortsAndEverySettingComesBackAfterARestart) {
  // COM1 on a pseudo-terminal; the second port on a loopback plug, so that
  // what it transmits comes back and shows in its window.
  {
    std::ofstream wiring(dir.file("tapline.ports"));
    wiring << "0x3F8 4 pty:COM1\n0x2F8 3 loopback\n0x3E8 5 pty:COM3\n0x2E8 2 pty:COM4\n";
  }
  {
    TermSession s(options());
    ASSERT_TRUE(shows(s, 24, "Alt-X Exit")) << s.screen_text();
    s.send(keys::alt('p'));
    ASSERT_TRUE(shows(s, 23, "IRQ: 04  Addr: 03F8  Baud: 001200  Parity: N  Word: 8  Stop: 1  Handshake: N"))
        << s.screen_text();
    EXPECT_EQ(s.row_cp437(24).substr(0, 40), "Color1: 02  Color2: 04  Label: Monitor 1");
    s.send(std::string(keys::tab) + std::string(keys::tab) + "9600" + std::string(keys::enter));
    ASSERT_TRUE(shows(s, 10, "03F8,9600,N,8,1")) << s.screen_text();
    EXPECT_EQ(s.row_cp437(10).substr(80 - 15), "03F8,9600,N,8,1");
    {
      LinePeer com1(dir.file("COM1"));
      hosted::LineSettings line{};
      // The line takes the new settings a moment after the status row shows them.
      ASSERT_TRUE(s.wait_until([&](const TermSession&) {
        return hosted::tty_read_back(com1.fd(), line) == 0 && line.rate == 9600u;
      })) << line.rate;
      EXPECT_EQ(line.data_bits, 8);
      EXPECT_EQ(line.parity, 'N');
    }

    s.send(keys::alt('n'));
    ASSERT_TRUE(shows(s, 23, "Number of ports (1 - 4): 2"));
    s.send("4" + std::string(keys::enter));
    for (int row : {5, 10, 15, 20}) EXPECT_TRUE(shows(s, row, "Monitor " + std::to_string(row / 5))) << row;

    s.send(keys::alt_f(3));
    ASSERT_TRUE(shows(s, 23, "Enter F3 key label:"));
    s.send("LF" + std::string(keys::tab) + "^M^J" + std::string(keys::enter));
    ASSERT_TRUE(shows(s, 23, " 3=LF  "));
    s.send(keys::down);  // the loopback port
    s.send(keys::f(3));
    ASSERT_TRUE(shows(s, 6, "[CR][LF]")) << s.screen_text();
    EXPECT_EQ(s.row_cp437(6).substr(0, 9), "[CR][LF] ");
    EXPECT_EQ(s.row_cp437(10).substr(19, 8), "       2");
    s.send(keys::up);
    {
      // And the peer on COM1 gets exactly the two bytes.
      LinePeer com1(dir.file("COM1"));
      ASSERT_TRUE(shows(s, 5, "CD      DSR CTS"));  // the monitor sees its peer
      s.send(keys::f(3));
      std::string got;
      for (int tries = 0; tries < 200 && got.size() < 2; ++tries) {
        s.pump(10);
        got += com1.take_received();
      }
      EXPECT_EQ(got, "\r\n");
    }

    // The first window two rows smaller.
    s.send(keys::alt('s'));
    ASSERT_TRUE(shows(s, 24, "Resizing Window..."));
    s.send(std::string(keys::up) + std::string(keys::up) + std::string(keys::enter));
    ASSERT_TRUE(shows(s, 3, "Monitor 1")) << s.screen_text();
    ASSERT_TRUE(shows(s, 24, "Alt-X Exit"));
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 0);
  }
  ASSERT_TRUE(fs::exists(dir.file("tapline.CFG")));
  {
    TermSession s(options());
    ASSERT_TRUE(shows(s, 3, "03F8,9600,N,8,1")) << s.screen_text();
    EXPECT_NE(s.row_cp437(3).find("Monitor 1"), std::string::npos);
    for (int row : {10, 15, 20}) EXPECT_TRUE(shows(s, row, "Monitor " + std::to_string(row / 5))) << row;
    EXPECT_TRUE(shows(s, 23, " 3=LF  "));
    s.send(keys::alt_f(3));
    ASSERT_TRUE(shows(s, 24, "Command: ^M^J"));
    s.send(keys::esc);
    s.send(keys::alt('p'));
    EXPECT_TRUE(shows(s, 23, "Baud: 009600 "));
    s.send(keys::esc);
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 0);
  }
}

TEST_F(SettingsOnTerminal, ASaveThatFailsIsReportedAfterTheTerminalIsBack) {
  fs::create_directory(dir.file("tapline.CFG"));  // cannot be created as a file
  TermSession s(options());
  ASSERT_TRUE(shows(s, 24, "Alt-X Exit"));
  s.send(keys::alt('x'));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
  EXPECT_EQ(s.restore_problems(), "");
  const std::string& out = s.output();
  std::string line = "tapline: settings not saved to " + dir.file("tapline.CFG") + ": Is a directory";
  size_t at = out.find(line);
  ASSERT_NE(at, std::string::npos) << out.substr(out.size() > 400 ? out.size() - 400 : 0);
  EXPECT_EQ(out.find(line, at + 1), std::string::npos);  // once
  // After the screen was given back: nothing but line ends follow it.
  EXPECT_EQ(out.substr(at + line.size()).find_first_not_of("\r\n"), std::string::npos);
}

}  // namespace
