// The viewer on a real pseudo-terminal, read back as a terminal shows it: a
// copy of the executable runs in a directory of captures with tag files, so
// its configuration file lands there too.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/own_files.h"
#include "tests/support/term_session.h"
#include "tests/viewer/viewer_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

using viewer_testing::set_mtime;

using testing_support::TermOptions;
using testing_support::TermSession;
namespace keys = testing_support::keys;

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class ViewerOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    testing_support::copy_program_into(dir_, TAPRDR_EXE);
    // LOG.TXT: 60 lines of 74 bytes, which the mnemonics make 80 cells each:
    // "NNNNN" from port 1, dots from port 2 and a CR LF from port 3 at the end.
    std::string data, tags;
    for (int i = 1; i <= 60; ++i) {
      std::string head = std::to_string(100000 + i).substr(1);
      data += head + std::string(67, '.') + "\r\n";
      tags.append(5, '1').append(67, '2').append("33");
    }
    write_file(dir_ + "/LOG.TXT", data);
    write_file(dir_ + "/LOG.MRG", tags);
    write_file(dir_ + "/BIG.TXT", std::string(12345, 'b'));
    set_mtime(dir_ + "/LOG.TXT", 2003, 1, 15, 9, 5, 8);
    set_mtime(dir_ + "/BIG.TXT", 2000, 7, 4, 12, 0, 0);
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "LOG.TXT" || n == "BIG.TXT") order_.push_back(n);
    }
    closedir(d);
  }
  TermOptions options() const {
    TermOptions o;
    o.path = dir_ + "/taprdr";
    o.cwd = dir_;
    return o;
  }
  int row_of(const std::string& name) const {
    for (size_t i = 0; i < order_.size(); ++i)
      if (order_[i] == name) return static_cast<int>(i) + 1;
    return -1;
  }
  testing_support::ScratchDir scratch_;
  std::string dir_;
  std::vector<std::string> order_;
};

bool counters_are(const TermSession& s, const std::string& want) {
  return s.row_cp437(23).substr(1, 11) == want;
}

TEST_F(ViewerOnTerminal, ChooseViewMoveSwitchBackAndExit) {
  TermSession s(options());
  ASSERT_TRUE(s.wait_for_text("Choose a file to view")) << s.screen_text();
  // The chooser: one row per file with size, date and time; the first is highlighted.
  int log_row = row_of("LOG.TXT"), big_row = row_of("BIG.TXT");
  ASSERT_TRUE(s.wait_until([&](const TermSession& t) { return t.row_cp437(big_row).find("12,345") != std::string::npos; }));
  // A frame may arrive in pieces: read the screen once the output has settled.
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(s.row_cp437(log_row).substr(15, 47), " LOG.TXT           4440  01-15-03  09:05:08 am ");
  EXPECT_EQ(s.row_cp437(big_row).substr(15, 47), " BIG.TXT         12,345  07-04-00  12:00:00 pm ");
  EXPECT_EQ(s.pc_attribute(1, 20), 0x20);
  EXPECT_EQ(s.pc_attribute(2, 20), 0x02);
  EXPECT_EQ(s.row_cp437(24).substr(1, 2), "\x18\x19");
  // Pick LOG.TXT.
  if (log_row == 2) s.send(keys::down);
  ASSERT_TRUE(s.wait_until([&](const TermSession& t) { return t.pc_attribute(log_row, 20) == 0x20; }));
  s.send(keys::enter);
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return counters_are(t, "    1    60"); })) << s.screen_text();
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(s.row_cp437(0).substr(1, 10), "TAPRDR 1.0");
  EXPECT_EQ(s.row_cp437(1).substr(0, 80), "00001" + std::string(67, '.') + "[CR][LF]");
  EXPECT_EQ(s.pc_attribute(1, 0), 0x03);   // port 1's text colour
  EXPECT_EQ(s.pc_attribute(1, 10), 0x06);  // port 2's
  EXPECT_EQ(s.pc_attribute(1, 76), 0x21);  // port 3's mnemonic colour
  EXPECT_EQ(s.pc_attribute(23, 1), 0x31);
  EXPECT_EQ(s.row_cp437(24).substr(1, 20), "Alt-F File Selection");

  struct Move {
    std::string_view key;
    const char* counters;
  } moves[] = {{keys::down, "    2    60"}, {keys::pgdn, "   24    60"}, {keys::up, "   23    60"},
               {keys::end, "   40    60"},  {keys::pgup, "   18    60"}, {keys::home, "    1    60"},
               {keys::pgdn, "   23    60"}};
  for (const Move& m : moves) {
    s.send(m.key);
    EXPECT_TRUE(s.wait_until([&](const TermSession& t) { return counters_are(t, m.counters); }))
        << m.counters << "\n" << s.screen_text();
  }
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(s.row_cp437(1).substr(0, 5), "00023");

  // Alt-F, then ESC: the same file at the same place.
  s.send(keys::alt('f'));
  ASSERT_TRUE(s.wait_for_text("Choose a file to view"));
  s.send(keys::esc);
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return counters_are(t, "   23    60"); })) << s.screen_text();
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(s.row_cp437(1).substr(0, 5), "00023");
  EXPECT_TRUE(s.screen_contains("LOG.TXT"));

  // Alt-F, then a choice: the chooser goes and the new file shows from its
  // first line, with no further key.
  s.send(keys::alt('f'));
  ASSERT_TRUE(s.wait_for_text("Choose a file to view"));
  if (big_row == 2) s.send(keys::down);
  ASSERT_TRUE(s.wait_until([&](const TermSession& t) { return t.pc_attribute(big_row, 20) == 0x20; }));
  s.send(keys::enter);
  ASSERT_TRUE(s.wait_until([](const TermSession& t) { return counters_are(t, "    1   155"); })) << s.screen_text();
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_FALSE(s.screen_contains("Choose a file to view")) << s.screen_text();
  EXPECT_FALSE(s.screen_contains("LOG.TXT")) << s.screen_text();
  EXPECT_EQ(s.row_cp437(1).substr(0, 80), std::string(80, 'b'));
  EXPECT_EQ(s.row_cp437(0).substr(1, 10), "TAPRDR 1.0");
  EXPECT_TRUE(s.screen_contains("BIG.TXT"));

  s.send(keys::alt('x'));
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
  EXPECT_EQ(s.restore_problems(), "");
  EXPECT_EQ(std::filesystem::file_size(dir_ + "/taprdr.CFG"), 26u);
}

// On a terminal of 24 rows the viewer leaves its title row out: the text
// starts on the top row and the counters and the key line are the last two.
TEST_F(ViewerOnTerminal, TwentyFourRowsShowTheTextCountersAndKeysWithoutTheTitle) {
  for (const char* term : {"xterm-256color", "vt100"}) {
    SCOPED_TRACE(term);
    TermOptions o = options();
    o.args = {"LOG.TXT"};
    o.term = term;
    o.rows = 24;
    TermSession s(o);
    ASSERT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(22).substr(1, 11) == "    1    60"; }))
        << s.screen_text();
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_EQ(s.row_cp437(0).substr(0, 80), "00001" + std::string(67, '.') + "[CR][LF]");
    if (std::string(term) != "vt100") {
      EXPECT_EQ(s.pc_attribute(0, 0), 0x03);  // port 1's text colour
    }
    EXPECT_EQ(s.row_cp437(23).substr(1, 20), "Alt-F File Selection");
    EXPECT_FALSE(s.screen_contains("TAPRDR"));
    EXPECT_FALSE(s.screen_contains("Enlarge"));
    EXPECT_EQ(s.output().find("$<"), std::string::npos);
    s.send(keys::pgdn);
    EXPECT_TRUE(s.wait_until([](const TermSession& t) { return t.row_cp437(22).substr(1, 11) == "   23    60"; }))
        << s.screen_text();  // a page of the 22 text rows, as on 25
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_EQ(s.row_cp437(0).substr(0, 5), "00023");
    EXPECT_EQ(s.row_cp437(21).substr(0, 5), "00044");
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 0);
  }
}

TEST_F(ViewerOnTerminal, NamedFileAndEscapeFromTheChooserAtStart) {
  {
    TermOptions o = options();
    o.args = {"LOG"};  // the name without a "." gets ".TXT"
    TermSession s(o);
    ASSERT_TRUE(s.wait_until([](const TermSession& t) { return counters_are(t, "    1    60"); })) << s.screen_text();
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_EQ(s.restore_problems(), "");
  }
  std::filesystem::remove(dir_ + "/taprdr.CFG");
  TermSession s(options());
  ASSERT_TRUE(s.wait_for_text("Choose a file to view"));
  s.send(keys::esc);
  ASSERT_TRUE(s.wait_exit());
  EXPECT_EQ(s.exit_status(), 0);
  EXPECT_EQ(s.restore_problems(), "");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/taprdr.CFG"));
}

// The viewer's words as its start-up takes them: one name is opened (".TXT"
// added to a name without a "."), none or several offer the chooser, and a
// word that starts with '-' and is none of the viewer's options is a name.
TEST_F(ViewerOnTerminal, ArgumentsOpenOneNameOrOfferTheChooser) {
  write_file(dir_ + "/-x.TXT", "dash\r\n");
  write_file(dir_ + "/--odd.TXT", "odd\r\n");
  struct Case {
    std::vector<std::string> args;
    const char* shows;  // the name on row 23, or nullptr for the chooser
  };
  const Case cases[] = {
      {{"LOG.TXT"}, "LOG.TXT"},
      {{"-x"}, "-x.TXT"},
      {{"--odd"}, "--odd.TXT"},
      {{"--", "-x"}, "-x.TXT"},
      {{"LOG.TXT", "BIG.TXT"}, nullptr},
      {{"-x", "LOG.TXT", "BIG.TXT"}, nullptr},
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    SCOPED_TRACE(what);
    TermOptions o = options();
    o.args = c.args;
    TermSession s(o);
    if (c.shows) {
      ASSERT_TRUE(s.wait_until([&](const TermSession& t) {
        return t.row_cp437(23).find(c.shows) != std::string::npos;
      })) << s.screen_text();
      EXPECT_FALSE(s.screen_contains("Choose a file to view"));
      s.send(keys::alt('x'));
    } else {
      ASSERT_TRUE(s.wait_for_text("Choose a file to view")) << s.screen_text();
      s.send(keys::esc);
    }
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), 0);
  }
}

}  // namespace
