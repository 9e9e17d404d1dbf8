// The viewer as a whole on the virtual console: start-up, the command line,
// the configuration file, the key loop, Alt-F and the exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/screen.h"
#include "terminal/console_state.h"
#include "pc/machine.h"
#include "tests/support/pc_keys.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/viewer_config.h"
#include "viewer/viewer_main.h"

using namespace viewer;

namespace {

using namespace testing_support::pc_keys;

// Each stage runs when the viewer waits for a key and none is queued.
std::vector<std::function<void()>> stages;

void next_stage() {
  if (stages.empty()) throw std::runtime_error("the viewer wants more keys than the test gave");
  auto stage = stages.front();
  stages.erase(stages.begin());
  stage();
}

std::string numbered_lines(int n) {
  std::string data;
  for (int i = 1; i <= n; ++i) {
    std::string head = std::to_string(100000 + i).substr(1);
    data += head + std::string(75, '.');
  }
  return data;
}

class ViewerRun : public viewer_testing::ViewerTest {
 protected:
  void TearDown() override {
    stages.clear();
    ViewerTest::TearDown();
  }
  // Runs the viewer with arguments; keys go first, then snapshot() sees the
  // screen while the viewer waits, then Alt-X (unless the keys end it).
  int run(std::vector<std::string> args, const std::string& keys, bool then_exit = true) {
    std::string self = dir_ + "/taprdr.exe";
    args.insert(args.begin(), self);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    hosted::push_keys(keys);
    stages.push_back([this, then_exit] {
      snapshot_ = screen();
      if (then_exit) hosted::push_keys(ALT_X);
    });
    hosted::console().out_of_keys = next_stage;
    hosted::console().owns_terminal = true;
    return viewer::run_viewer(static_cast<int>(args.size()), argv.data());
  }
  static std::vector<uint16_t> screen() {
    std::vector<uint16_t> cells;
    for (int c = 0; c < 2000; ++c) cells.push_back(hosted::screen_cell(c));
    return cells;
  }
  std::string text(int row, int col, int n) const {
    std::string t;
    for (int i = 0; i < n; ++i) t += static_cast<char>(snapshot_[row * 80 + col + i] & 0xFF);
    return t;
  }
  int attr(int row, int col) const { return snapshot_[row * 80 + col] >> 8; }
  int top_line() const { return std::stoi(text(1, 0, 5)); }
  std::string read_config() const {
    std::ifstream in(dir_ + "/taprdr.CFG", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<uint16_t> snapshot_;
};

// A save that fails (no such directory, a device in the file's place) names
// the file and the reason on standard error, once.
TEST_F(ViewerRun, AFailedSaveNamesTheFileAndTheReason) {
  const struct { std::string path; const char* reason; } cases[] = {
      {dir_ + "/missing/taprdr.CFG", "No such file or directory"},
      {"/dev/full", "not a regular file"},
  };
  hosted::console().owns_terminal = false;
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(viewer::save_viewer_config(c.path.c_str()), 1) << c.path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "taprdr: settings not saved to " + c.path + ": " + c.reason + "\n");
  }
  EXPECT_EQ(viewer::save_viewer_config((dir_ + "/taprdr.CFG").c_str()), 0);
  EXPECT_EQ(read_config().size(), 26u);
}

TEST_F(ViewerRun, GraphicsModeIsRefusedBeforeAnythingIsDrawn) {
  hosted::console().state = VideoState{4, ADAPTER_VGA};
  EXPECT_EQ(run({}, "", false), 1);
  EXPECT_EQ(hosted::console().held_output, "must be text mode (no terminal to show it on)\n");
  EXPECT_EQ(hosted::screen_cell(0), 0);
  EXPECT_EQ(read_config(), "");
}

TEST_F(ViewerRun, MonochromeTextModeRuns) {
  hosted::console().state = VideoState{7, ADAPTER_MDA};
  write_file("M.TXT", "mono");
  EXPECT_EQ(run({"M.TXT"}, ""), 0);
  EXPECT_EQ(text(1, 0, 4), "mono");
  EXPECT_EQ(snapshot_[80], 0x026D);
}

struct NameCase {
  const char* argument;
  const char* capture;
  const char* tags;
};

TEST_F(ViewerRun, OneArgumentNamesTheCaptureAndItsTagFile) {
  const NameCase cases[] = {{"CAPMRG", "CAPMRG.TXT", "CAPMRG.MRG"}, {"DATA.LOG", "DATA.LOG", "DATA.MRG"}};
  for (const NameCase& c : cases) {
    write_file(c.capture, "ab");
    write_file(c.tags, "12");
    EXPECT_EQ(run({c.argument}, ""), 0);
    EXPECT_EQ(text(1, 0, 2), "ab") << c.argument;
    EXPECT_EQ(attr(1, 0), 0x03) << c.argument;
    EXPECT_EQ(attr(1, 1), 0x06) << c.argument;
    int name_at = 40 - static_cast<int>(std::string(c.capture).size()) / 2;
    EXPECT_EQ(text(23, name_at, static_cast<int>(std::string(c.capture).size())), c.capture);
    EXPECT_EQ(text(23, 1, 11), "    1     1");
  }
}

// A tag file of another length: "Merge File Error" stays readable over the
// counters until the next key, then the row is as for any capture.
TEST_F(ViewerRun, MergeFileErrorStaysUntilTheNextKey) {
  write_file("M.TXT", "abc");
  write_file("M.MRG", "1");
  std::vector<uint16_t> first;
  stages.push_back([&] {
    first = screen();
    hosted::push_keys(DOWN);
  });
  EXPECT_EQ(run({"M.TXT"}, ""), 0);
  std::string shown;
  for (int c = 0; c < 16; ++c) shown += static_cast<char>(first[23 * 80 + c] & 0xFF);
  EXPECT_EQ(shown, "Merge File Error");
  EXPECT_EQ(first[23 * 80] >> 8, 0x07);
  EXPECT_EQ(text(23, 1, 11), "    1     1") << "the counters after the key";
}

TEST_F(ViewerRun, TitleAndKeyRows) {
  write_file("T.TXT", "");
  EXPECT_EQ(run({"T.TXT"}, ""), 0);
  EXPECT_EQ(text(0, 1, 10), "TAPRDR 1.0");
  EXPECT_EQ(text(0, 68, 11), "Dec  1 1996");
  EXPECT_EQ(attr(0, 0), 0x31);
  EXPECT_EQ(text(24, 1, 20), "Alt-F File Selection");
  EXPECT_EQ(text(24, 69, 10), "Alt-X Exit");
  EXPECT_EQ(attr(24, 1), 0x02);
  EXPECT_EQ(snapshot_[24 * 80], 0x0720);
  EXPECT_EQ(snapshot_[24 * 80 + 79], 0x0720);
}

TEST_F(ViewerRun, NoOrTwoArgumentsStartTheChooser) {
  write_file("C.TXT", "chosen");
  write_file("A.TXT", "not this");
  write_file("B.TXT", "nor this");
  for (std::vector<std::string> args : {std::vector<std::string>{}, std::vector<std::string>{"A.TXT", "B.TXT"}}) {
    // The chooser waits first: look at it, then pick the entry that holds "chosen".
    std::vector<uint16_t> chooser;
    int picked = -1;
    stages.insert(stages.begin(), [&] {
      chooser = screen();
      for (int row = 1; row <= 3; ++row)
        if ((chooser[row * 80 + 16] & 0xFF) == 'C') picked = row;
      for (int i = 1; i < picked; ++i) hosted::push_keys(DOWN);
      hosted::push_keys("\r");
    });
    EXPECT_EQ(run(args, ""), 0);
    ASSERT_GT(picked, 0);
    EXPECT_EQ(chooser[23 * 80 + 26] & 0xFF, 'C');  // "Choose a file to view"
    EXPECT_EQ(text(1, 0, 6), "chosen");
  }
}

TEST_F(ViewerRun, EscInTheChooserAtStartEndsWithoutWritingTheConfiguration) {
  write_file("C.TXT", "x");
  EXPECT_EQ(run({}, "\x1b", false), 0);
  for (int c = 0; c < 2000; ++c) ASSERT_EQ(hosted::screen_cell(c), 0x0720) << c;
  EXPECT_EQ(read_config(), "");
  // With no capture file at all the chooser offers only ESC.
  std::remove("C.TXT");
  EXPECT_EQ(run({}, "\r\x1b", false), 0);
}

TEST_F(ViewerRun, AltXClearsTheScreenAndWritesTheDefaultConfiguration) {
  write_file("D.TXT", "d");
  EXPECT_EQ(run({"D.TXT"}, ""), 0);
  for (int c = 0; c < 2000; ++c) ASSERT_EQ(hosted::screen_cell(c), 0x0720) << c;
  const char expected[] = "\0\0\2\0\x20\0\x31\0\x13\0\2\0\3\0\6\0\2\0\4\0\5\0\7\0\x21\0";
  EXPECT_EQ(read_config(), std::string(expected, 26));
}

TEST_F(ViewerRun, ConfigurationColoursAreUsedAndTheFileIsWrittenBackAsRead) {
  std::string image("\x34\x12\2\0\x20\0\x31\0\x99\0\x0E\0\3\0\6\0\2\0\4\0\5\0\7\0\x21\0", 26);
  write_file("taprdr.CFG", image);
  write_file("E.TXT", std::string("e\x01", 2));
  EXPECT_EQ(run({"E.TXT"}, ""), 0);
  EXPECT_EQ(attr(1, 0), 0x0E);
  EXPECT_EQ(attr(1, 1), 0x04);
  EXPECT_EQ(read_config(), image);
}

struct KeyCase {
  const char* what;
  std::string keys;
  int top;
};

TEST_F(ViewerRun, MovementKeysMoveTheView) {
  write_file("L.TXT", numbered_lines(100));
  const KeyCase cases[] = {
      {"down", DOWN + DOWN, 3},
      {"up_at_first", UP, 1},
      {"page_down", PGDN, 23},
      {"page_up", PGDN + PGDN + PGUP, 23},
      {"end", END, 80},
      {"ctrl_end", CTRL_END, 80},
      {"home", END + HOME, 1},
      {"ctrl_home", PGDN + CTRL_HOME, 1},
      {"other_keys", DOWN + "a\r" + std::string("\0\x3C", 2), 2},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(run({"L.TXT"}, c.keys), 0);
    EXPECT_EQ(top_line(), c.top) << c.what;
    char counters[16];
    std::snprintf(counters, sizeof counters, "%5d %5d", c.top, 100);
    EXPECT_EQ(text(23, 1, 11), counters) << c.what;
  }
}

TEST_F(ViewerRun, PlainKeysCauseNoRedraw) {
  write_file("L.TXT", numbered_lines(50));
  stages.push_back([] {
    video_base[5 * 80] = 0x1F21;
    hosted::push_keys("a\r\x1b");
  });
  EXPECT_EQ(run({"L.TXT"}, PGDN), 0);
  EXPECT_EQ(snapshot_[5 * 80], 0x1F21);
}

TEST_F(ViewerRun, AltFThenEscKeepsTheFileAndItsPlace) {
  write_file("A.TXT", numbered_lines(50));
  write_file("B.TXT", "other");
  std::vector<uint16_t> chooser;
  stages.push_back([&] {
    chooser = screen();
    hosted::push_keys("\x1b");
  });
  EXPECT_EQ(run({"A.TXT"}, PGDN + ALT_F), 0);
  EXPECT_EQ(chooser[23 * 80 + 26] & 0xFF, 'C');
  EXPECT_EQ(chooser[24 * 80 + 1] & 0xFF, 0x18);
  EXPECT_EQ(top_line(), 23);
  EXPECT_EQ(text(23, 1, 11), "   23    50");
  EXPECT_EQ(text(23, 38, 5), "A.TXT");
  EXPECT_EQ(text(0, 1, 10), "TAPRDR 1.0");
  EXPECT_EQ(text(24, 1, 20), "Alt-F File Selection");
}

TEST_F(ViewerRun, AltFThenAChoiceShowsTheNewFileFromItsFirstLine) {
  write_file("A.TXT", numbered_lines(50));
  write_file("B.TXT", numbered_lines(30));
  write_file("B.MRG", "1");  // too short: the load reports it on row 23
  stages.push_back([&] {
    std::vector<uint16_t> chooser = screen();
    if ((chooser[1 * 80 + 16] & 0xFF) != 'B') hosted::push_keys(DOWN);
    hosted::push_keys("\r");
  });
  EXPECT_EQ(run({"A.TXT"}, PGDN + ALT_F), 0);
  EXPECT_EQ(top_line(), 1);
  EXPECT_EQ(text(23, 0, 16), "Merge File Error");  // over the counters until the next key
  EXPECT_EQ(text(23, 38, 5), "B.TXT");
  EXPECT_EQ(attr(23, 0), 0x07);
}

// The viewer's own keys do nothing in the chooser: its screen stays as it
// was, and ESC gives back the file with no view or mode changed.
TEST_F(ViewerRun, TheViewersKeysDoNothingInTheChooser) {
  write_file("A.TXT", numbered_lines(50));
  write_file("B.TXT", "other");
  const std::string viewer_keys = std::string("\0\x3B\0\x26\0\x1F\0\x3D\0\x56\0\x14\0\x22\0\x2F", 16);
  std::vector<uint16_t> before, after;
  stages.push_back([&] {
    before = screen();
    hosted::push_keys(viewer_keys);
  });
  stages.push_back([&] {
    after = screen();
    hosted::push_keys("\x1b");
  });
  EXPECT_EQ(run({"A.TXT"}, PGDN + ALT_F), 0);
  EXPECT_EQ(before[23 * 80 + 26] & 0xFF, 'C');  // "Choose a file to view"
  EXPECT_EQ(after, before);
  EXPECT_EQ(top_line(), 23);
  EXPECT_EQ(text(1, 5, 5), ".....");  // text lines, not the hex view
  EXPECT_EQ(text(23, 1, 11), "   23    50");
  EXPECT_EQ(text(23, 56, 24), std::string(24, ' '));  // no note: not following, no search, no time
}

// A capture of more than 99999 lines widens the counters: a long name moves
// clear of them, and when the top line's number narrows again nothing is
// left of the wider counters.
TEST_F(ViewerRun, ALongNameStaysClearOfWideCounters) {
  const std::string name = std::string(58, 'n') + ".TXT";
  write_file(name, numbered_lines(100000));
  std::string at_end;
  stages.push_back([&] {  // the index is complete: the view is at the end
    at_end = hosted::screen_row_text(23);
    hosted::push_keys(PGUP + PGUP + DOWN + DOWN + DOWN + DOWN + DOWN);
  });
  EXPECT_EQ(run({name}, END), 0);
  EXPECT_EQ(at_end.substr(0, 15), " 99980 100000  ");
  EXPECT_EQ(at_end.substr(15, 62), name);
  EXPECT_EQ(text(23, 0, 15), " 99941 100000  ");
  EXPECT_EQ(text(23, 15, 62), name);
  EXPECT_EQ(run({name}, HOME), 0);
  EXPECT_EQ(text(23, 0, 15), "     1 100000  ");
  EXPECT_EQ(text(23, 15, 62), name);
}

TEST_F(ViewerRun, NamesTooLongToOpenShowAnEmptyFile) {
  std::string name(5000, 'w');
  EXPECT_EQ(run({name}, ""), 0);
  EXPECT_EQ(text(23, 12, 1), " ");
  EXPECT_EQ(text(23, 13, 3), "...");
  EXPECT_EQ(text(23, 16, 64), std::string(64 - 34, 'w') + ": cannot be opened (name too long)");
  EXPECT_EQ(text(23, 1, 11), "    1     1");
  EXPECT_EQ(text(1, 0, 80), std::string(80, ' '));
  EXPECT_EQ(snapshot_[24 * 80 + 1] & 0xFF, 'A');
}

}  // namespace

namespace {

// A capture larger than the first step of the index: keys act at once while
// the rest is indexed, and End, pressed before the index reached the end,
// goes there as soon as it has.
TEST_F(ViewerRun, KeysWorkWhileTheCaptureIsIndexed) {
  write_file("BIG.TXT", numbered_lines(30000));  // 2.4 MB
  EXPECT_EQ(run({"BIG.TXT"}, PGDN + DOWN + END), 0);
  EXPECT_EQ(top_line(), 29980);
  EXPECT_EQ(text(23, 1, 11), "29980 30000");
  EXPECT_EQ(text(23, 56, 24), std::string(24, ' '));  // no progress left on row 23
  EXPECT_EQ(run({"BIG.TXT"}, PGDN + DOWN), 0);
  EXPECT_EQ(top_line(), 24);
}

// End pressed before the index reached the end, then a key that puts the
// view elsewhere: the view stays where that key put it once the index is
// complete.
TEST_F(ViewerRun, AMoveAfterEndWhileIndexingKeepsTheView) {
  write_file("BIG.TXT", numbered_lines(100000));  // 8 MB
  EXPECT_EQ(run({"BIG.TXT"}, END + ALT_S + "05000\r"), 0);
  EXPECT_EQ(top_line(), 5000);
  EXPECT_EQ(text(23, 1, 12), " 5000 100000");
  for (const std::string& move : {UP, PGUP, DOWN, PGDN}) {
    EXPECT_EQ(run({"BIG.TXT"}, END + move), 0);
    EXPECT_LT(top_line(), 99980 - 21);
    EXPECT_EQ(text(23, 7, 6), "100000");
  }
}

// Looks at the viewer at each poll round, which comes while the capture is
// indexed as much as while the viewer waits for a key: the first look finds
// the first lines drawn and presses PgDn, the second finds the page moved
// and presses Alt-X. The virtual clock is moved on at each round so that
// the next one comes.
class WhileIndexing : public hosted::Participant {
 public:
  struct Look {
    bool complete;
    std::string first_row;
    std::string row23;
  };
  WhileIndexing() { hosted::add_participant(this); }
  ~WhileIndexing() override { hosted::remove_participant(this); }
  void service(const pollfd*, size_t, uint64_t) override {
    hosted::advance_clock(1000);
    if (!view_store.loaded || looks.size() == 2) return;
    if (looks.size() == 1 && view_store.view_top_no != 23) return;
    looks.push_back({view_store.complete, hosted::screen_row_text(1).substr(0, 5), hosted::screen_row_text(23)});
    hosted::push_keys(looks.size() == 1 ? PGDN : ALT_X);
    indexed_at_exit = view_store.indexed_bytes;
  }
  std::vector<Look> looks;
  uint64_t indexed_at_exit = 0;
};

TEST_F(ViewerRun, TheFirstLinesShowAndKeysActBeforeTheIndexIsComplete) {
  const std::string data = numbered_lines(100000);  // 8 MB
  write_file("BIG.TXT", data);
  WhileIndexing probe;
  EXPECT_EQ(run({"BIG.TXT"}, "", false), 0);
  ASSERT_EQ(probe.looks.size(), 2u);
  for (const WhileIndexing::Look& look : probe.looks) {
    EXPECT_FALSE(look.complete);
    size_t at = look.row23.find("reading");
    ASSERT_NE(at, std::string::npos) << look.row23;
    EXPECT_LT(std::stoi(look.row23.substr(at + 7)), 100) << look.row23;
  }
  EXPECT_EQ(probe.looks[0].first_row, "00001");
  EXPECT_EQ(probe.looks[1].first_row, "00023");
  EXPECT_EQ(probe.looks[1].row23.substr(1, 5), "   23");
  // Alt-X ended the viewer with the rest of the capture still unread.
  EXPECT_LT(probe.indexed_at_exit, data.size());
}

}  // namespace

namespace {

// F1 shows every key over the text area; any key gives the file back where
// it was, the fixed rows as they were.
TEST_F(ViewerRun, F1ListsEveryKeyAndAnyKeyReturns) {
  write_file("L.TXT", numbered_lines(50));
  std::string help;
  stages.push_back([&] {
    for (int row = 1; row <= 22; ++row) help += hosted::screen_row_text(row) + "\n";
    hosted::push_keys("q");
  });
  EXPECT_EQ(run({"L.TXT"}, PGDN + std::string("\0\x3B", 2)), 0);
  for (const char* key : {"Up, Down", "PgUp, PgDn", "Home, Ctrl-Home", "End, Ctrl-End", "Alt-F", "Alt-X", "F1",
                          "Alt-L", "Alt-S", "F3, Shift-F3", "Alt-T", "Alt-G", "Alt-V"})
    EXPECT_NE(help.find(key), std::string::npos) << key;
  EXPECT_EQ(top_line(), 23);
  EXPECT_EQ(text(24, 1, 20), "Alt-F File Selection");
  EXPECT_EQ(text(23, 1, 11), "   23    50");
  EXPECT_EQ(text(23, 38, 5), "L.TXT");
}

}  // namespace

namespace {

// Without a time file Alt-T and Alt-G change nothing and say why; the note
// goes with the next key.
TEST_F(ViewerRun, TimeKeysWithoutATimeFileSaySo) {
  write_file("L.TXT", numbered_lines(50));
  for (const std::string& key : {ALT_T, ALT_G}) {
    EXPECT_EQ(run({"L.TXT"}, key), 0);
    EXPECT_EQ(text(23, 56, 24), std::string(11, ' ') + "no time file ");
    EXPECT_EQ(text(23, 1, 11), "    1    50");
    EXPECT_EQ(text(1, 0, 5), "00001");
  }
  EXPECT_EQ(run({"L.TXT"}, ALT_T + DOWN), 0);
  EXPECT_EQ(text(23, 56, 24), std::string(24, ' '));
}

}  // namespace
