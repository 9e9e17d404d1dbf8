// The three views of a port's bytes on the virtual console: the byte view,
// the hex view (pairs split across rows and across a scroll) and the text
// view (CR, LF and CR LF as line ends, mnemonics split across rows), and the
// combined window showing each byte as its own port's view has it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mnemonics.h"
#include "common/screen.h"
#include "monitor/port_rec.h"
#include "monitor/window_output.h"
#include "tests/monitor/monitor_fixture.h"

namespace monitor_tests {
namespace {

// Port 0 over rows 2-3, port 1 over rows 5-6, the combined window (record 2)
// over rows 8-9.
class WindowViews : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    for (int c = 0; c < 2000; ++c) video_base[c] = BLANK_CELL;
    port_count = 2;
    const int tops[3] = {2, 5, 8};
    for (int w = 0; w < 3; ++w) {
      ports[w].top = static_cast<int16_t>(tops[w]);
      ports[w].bottom = static_cast<int16_t>(tops[w] + 1);
      ports[w].cursor = static_cast<int16_t>(tops[w] * 80);
    }
    ports[0].color1 = 0x02, ports[0].color2 = 0x04;
    ports[1].color1 = 0x03, ports[1].color2 = 0x05;
  }
  static std::string trimmed(int r) {
    std::string t = row(r);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
};

struct Step {
  int port;
  std::string bytes;
};

struct ViewCase {
  const char* name;
  uint8_t view0, view1;
  int cursor0;  // where port 0's window starts writing (cell)
  std::vector<Step> steps;
  std::string rows0[2];    // port 0's window, trailing blanks cut
  std::string combined[2];
};

const std::string A27(27, 'A');

const ViewCase cases[] = {
    {"byte view as before", VIEW_BYTES, VIEW_BYTES, 160, {{0, "a\r\nb\x7F"}}, {"a[CR][LF]b{7F}", ""},
     {"a[CR][LF]b{7F}", ""}},
    {"hex pairs wrap and split across rows", VIEW_HEX, VIEW_BYTES, 160, {{0, A27}},
     {"41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41", ""},
     {"41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41", ""}},
    {"a hex pair split by a scroll", VIEW_HEX, VIEW_BYTES, 3 * 80 + 79, {{0, "\x1b" "A"}},
     {std::string(79, ' ') + "1", "B 41"}, {"1B 41", ""}},
    {"no mnemonics in hex", VIEW_HEX, VIEW_BYTES, 160, {{0, std::string("\0\r\xff ", 4)}}, {"00 0D FF 20", ""},
     {"00 0D FF 20", ""}},
    {"CR LF, CR and LF each end a line", VIEW_TEXT, VIEW_BYTES, 160, {{0, "ab\r\ncd\ref\ngh"}},
     {"ef", "gh"}, {"ef", "gh"}},
    {"LF CR is two line ends, CR CR too", VIEW_TEXT, VIEW_BYTES, 160, {{0, "a\n\rb\r\rc"}}, {"", "c"},
     {"", "c"}},
    {"other control bytes as mnemonics, split across rows", VIEW_TEXT, VIEW_BYTES, 2 * 80 + 78,
     {{0, "\x1b\t\x80"}}, {"                                                                              [E",
                           "SC][HT]{80}"},
     {"[ESC][HT]{80}", ""}},
    {"the combined window mixes the views", VIEW_HEX, VIEW_TEXT, 160,
     {{0, "A"}, {1, "x\r\n"}, {0, "B\r"}, {1, "y"}},
     {"41 42 0D", ""}, {"41 x", "42 0D y"}},
    {"a CR of one port and an LF of another are two line ends", VIEW_TEXT, VIEW_TEXT, 160,
     {{1, "p\r"}, {0, "\nq"}}, {"", "q"}, {"", "q"}},
};

TEST_F(WindowViews, EachViewWrapsScrollsAndMixesAsItsPortHasIt) {
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    port_view[0] = c.view0;
    port_view[1] = c.view1;
    ports[0].cursor = static_cast<int16_t>(c.cursor0);
    for (const Step& s : c.steps)
      for (char b : s.bytes) show_port_byte(s.port, static_cast<unsigned char>(b), false);
    EXPECT_EQ(trimmed(2), c.rows0[0]);
    EXPECT_EQ(trimmed(3), c.rows0[1]);
    EXPECT_EQ(trimmed(8), c.combined[0]);
    EXPECT_EQ(trimmed(9), c.combined[1]);
  }
}

TEST_F(WindowViews, ColoursFollowThePrintableAndControlRuleInEveryView) {
  for (uint8_t view : {VIEW_BYTES, VIEW_HEX, VIEW_TEXT}) {
    SCOPED_TRACE(static_cast<int>(view));
    SetUp();
    port_view[0] = view;
    show_port_byte(0, 'k', false);
    show_port_byte(0, 0x07, false);
    EXPECT_EQ(attr(2, 0), 0x02);
    int control_at = view == VIEW_HEX ? 3 : 1;
    EXPECT_EQ(attr(2, control_at), 0x04);
    EXPECT_EQ(attr(8, control_at), 0x04) << "the combined window keeps the port's colours";
    // A sent byte (local echo) in the colours exchanged.
    show_port_byte(0, 'k', true);
    int sent_at = view == VIEW_HEX ? 6 : 1 + 5;
    EXPECT_EQ(attr(2, sent_at), 0x20);
  }
}

// Every byte, received or sent, in every view: the cells it becomes in its
// port's window and in the combined one, text and colour, with the printable
// ones and the rest on either side of their bounds.
TEST_F(WindowViews, EveryByteBecomesItsCellsInEveryView) {
  static const char digits[] = "0123456789ABCDEF";
  for (uint8_t view : {VIEW_BYTES, VIEW_HEX, VIEW_TEXT}) {
    for (bool sent : {false, true}) {
      for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(testing::Message() << "view " << static_cast<int>(view) << " sent " << sent << " byte " << b);
        SetUp();
        port_view[0] = view;
        show_port_byte(0, b, sent);
        const char* mnemonic = byte_mnemonic(static_cast<unsigned char>(b));
        std::string text = mnemonic ? mnemonic : std::string(1, static_cast<char>(b));
        if (view == VIEW_HEX) text = {digits[b >> 4], digits[b & 15], ' '};
        if (view == VIEW_TEXT && (b == 0x0D || b == 0x0A)) text.clear();
        uint16_t colour = mnemonic ? 0x04 : 0x02;
        if (sent) colour = echo_attr(colour);
        for (int r : {2, 8}) {
          EXPECT_EQ(row(r).substr(0, text.size()), text) << "row " << r;
          EXPECT_EQ(row(r).substr(text.size()), std::string(80 - text.size(), ' ')) << "row " << r;
          for (size_t k = 0; k < text.size(); ++k) ASSERT_EQ(attr(r, static_cast<int>(k)), colour) << "row " << r;
          EXPECT_EQ(ports[r == 2 ? 0 : 2].cursor, r * 80 + static_cast<int>(text.size()) + (text.empty() ? 80 : 0));
        }
      }
    }
  }
}

// The last cell of a window scrolls it, and a window the layout left
// unusable is never written, on the short way of a printable byte as on
// the long one of a mnemonic.
TEST_F(WindowViews, LastCellScrollsAndUnusableWindowsStayUntouched) {
  for (int b : {int{'x'}, 0x01}) {
    SCOPED_TRACE(b);
    SetUp();
    ports[0].cursor = 3 * 80 + 79;
    video_base[2 * 80] = static_cast<uint16_t>(0x0700 | 'o');
    show_port_byte(0, b, false);
    const std::string first = b == 'x' ? "x" : "[";
    EXPECT_EQ(row(2).substr(79), first) << "the old second row moved up";
    EXPECT_EQ(row(2).substr(0, 1), " ") << "the old first row scrolled out";
    EXPECT_EQ(ports[0].cursor, b == 'x' ? 3 * 80 : 3 * 80 + 4);
    for (auto bounds : {std::pair<int, int>{0, 1}, {9, 8}, {22, 23}}) {
      ports[2].top = static_cast<int16_t>(bounds.first);
      ports[2].bottom = static_cast<int16_t>(bounds.second);
      ports[2].cursor = static_cast<int16_t>(bounds.first * 80);
      for (int c = 0; c < 2000; ++c)
        if (c / 80 != 2 && c / 80 != 3) video_base[c] = BLANK_CELL;
      show_port_byte(0, b, false);
      for (int r = 0; r < 25; ++r) {
        if (r == 2 || r == 3) continue;
        ASSERT_EQ(row(r), std::string(80, ' ')) << "row " << r;
      }
      EXPECT_EQ(ports[2].cursor, bounds.first * 80);
    }
  }
}

// The short ways of a printable byte and of a mnemonic remember where a
// window's plain cells were; a window moved or resized between two bytes
// (by the layout or anything else writing its bounds) has its byte placed
// by its new bounds: a cursor left outside them starts at its top left, and
// a cell that is now the window's last scrolls it.
TEST_F(WindowViews, ABytesCellsFollowBoundsChangedBetweenBytes) {
  struct BoundsCase {
    const char* name;
    int top, bottom, cursor;  // window 0 after its first byte
    int byte;
    int kept_at;              // the first cell of what stays of the byte (-1: nothing)
    std::string kept;         // and its text, in the byte's colour
    int cursor_after;
  };
  const BoundsCase cases[] = {
      {"moved down, cursor left behind", 11, 12, 2 * 80 + 1, 'b', 11 * 80, "b", 11 * 80 + 1},
      {"moved down, cursor left behind; mnemonic", 11, 12, 2 * 80 + 1, 0x01, 11 * 80, "[SOH]", 11 * 80 + 5},
      {"cut to its first row, cursor on the lost one", 2, 2, 3 * 80 + 5, 'b', 2 * 80, "b", 2 * 80 + 1},
      {"cut to its first row, cursor on the lost one; mnemonic", 2, 2, 3 * 80 + 5, 0x01, 2 * 80, "[SOH]",
       2 * 80 + 5},
      {"cut to its first row, cursor on its last cell", 2, 2, 2 * 80 + 79, 'b', -1, "", 2 * 80},
      {"cut to its first row, cursor on its last cell; mnemonic", 2, 2, 2 * 80 + 79, 0x01, 2 * 80, "SOH]",
       2 * 80 + 4},
      {"grown by a row, old last cell now plain", 2, 4, 3 * 80 + 79, 'b', 3 * 80 + 79, "b", 4 * 80},
      {"grown by a row, old last cell now plain; mnemonic", 2, 4, 3 * 80 + 79, 0x01, 3 * 80 + 79, "[SOH]",
       4 * 80 + 4},
      {"made unusable", 0, 3, 2 * 80 + 1, 'b', -1, "", 2 * 80 + 1},
      {"made unusable; mnemonic", 0, 3, 2 * 80 + 1, 0x01, -1, "", 2 * 80 + 1},
  };
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    show_port_byte(0, 'a', false);
    show_port_byte(0, 0x02, false);
    ASSERT_EQ(row(2).substr(0, 6), "a[STX]");
    ports[0].top = static_cast<int16_t>(c.top);
    ports[0].bottom = static_cast<int16_t>(c.bottom);
    ports[0].cursor = static_cast<int16_t>(c.cursor);
    for (int k = 0; k < 2000; ++k)
      if (k / 80 < 8 || k / 80 > 9) video_base[k] = BLANK_CELL;
    show_port_byte(0, c.byte, false);
    const uint16_t high = c.byte == 'b' ? 0x0200 : 0x0400;
    for (int k = 0; k < 2000; ++k) {
      if (k / 80 >= 8 && k / 80 <= 9) continue;  // the combined window
      int at = k - c.kept_at;
      uint16_t want = c.kept_at >= 0 && at >= 0 && at < static_cast<int>(c.kept.size())
                          ? static_cast<uint16_t>(high | static_cast<unsigned char>(c.kept[at]))
                          : uint16_t{BLANK_CELL};
      ASSERT_EQ(video_base[k], want) << "cell " << k;
    }
    EXPECT_EQ(ports[0].cursor, c.cursor_after);
    const std::string combined = c.byte == 'b' ? "a[STX]b" : "a[STX][SOH]";
    EXPECT_EQ(row(8).substr(0, combined.size()), combined) << "the combined window goes on as before";
  }
}

// Every mnemonic, from each cell near the window's end: the cells before
// its last cell take the text as it comes, the last cell scrolls the window
// and the rest starts the new bottom row, as for any text.
TEST_F(WindowViews, EveryMnemonicNearTheWindowsEndScrollsWhereItPassesTheLastCell) {
  for (int b = 0; b < 256; ++b) {
    const char* text = byte_mnemonic(static_cast<unsigned char>(b));
    if (!text) continue;
    const int length = static_cast<int>(std::string(text).size());
    for (int room = 0; room <= 8; ++room) {  // plain cells left before the last one
      SCOPED_TRACE(std::to_string(b) + " with room " + std::to_string(room));
      SetUp();
      ports[0].cursor = static_cast<int16_t>(3 * 80 + 79 - room);
      show_port_byte(0, b, false);
      std::string bottom(80, ' '), upper(80, ' ');
      int cursor;
      if (room >= length) {
        bottom.replace(79 - room, length, text);
        cursor = 3 * 80 + 79 - room + length;
      } else {
        upper.replace(79 - room, room + 1, std::string(text, room + 1));
        bottom.replace(0, length - room - 1, text + room + 1);
        cursor = 3 * 80 + length - room - 1;
      }
      ASSERT_EQ(row(2), upper);
      ASSERT_EQ(row(3), bottom);
      ASSERT_EQ(ports[0].cursor, cursor);
      ASSERT_EQ(trimmed(8), text) << "the combined window";
    }
  }
}

TEST_F(WindowViews, EchoAttributeIsAlwaysDistinct) {
  for (uint16_t a : {0x02, 0x04, 0x21, 0x1E, 0x00, 0x77, 0xF0})
    EXPECT_NE(echo_attr(a) & 0x7F, a & 0x7F) << a;
  EXPECT_EQ(echo_attr(0x1E), 0x61);
}

}  // namespace
}  // namespace monitor_tests
