// Terminal key sequences to PC key bytes, with the bytes xterm and tmux send
// (tmux bytes as its send-keys delivers them to a pane).
#include <gtest/gtest.h>

#include <string>

#include "terminal/key_decoder.h"
#include "terminal/terminal_keys.h"

namespace {

using hosted::decode_keys;
using hosted::KeyTable;

// An extended key is a zero byte followed by its scan code, so ext(0x48) is the pair 00 48. The
// zero is built by count because a plain "\0" literal would convert to an empty string.
std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// One key press: bytes is what the terminal sends, pc is what the decoder must give for it, and
// key only labels a failure.
struct KeyCase {
  const char* key;
  std::string bytes;
  std::string pc;
};

// What xterm sends, in normal and in application cursor-key mode.
const KeyCase XTERM_KEYS[] = {
    {"Up", "\x1b[A", ext(0x48)},          {"Down", "\x1b[B", ext(0x50)},
    {"Left", "\x1b[D", ext(0x4B)},        {"Right", "\x1b[C", ext(0x4D)},
    {"Up app", "\x1bOA", ext(0x48)},      {"Down app", "\x1bOB", ext(0x50)},
    {"Left app", "\x1bOD", ext(0x4B)},    {"Right app", "\x1bOC", ext(0x4D)},
    {"F1", "\x1bOP", ext(0x3B)},          {"F2", "\x1bOQ", ext(0x3C)},
    {"F3", "\x1bOR", ext(0x3D)},          {"F4", "\x1bOS", ext(0x3E)},
    {"F5", "\x1b[15~", ext(0x3F)},        {"F6", "\x1b[17~", ext(0x40)},
    {"F7", "\x1b[18~", ext(0x41)},        {"F8", "\x1b[19~", ext(0x42)},
    {"F9", "\x1b[20~", ext(0x43)},        {"F10", "\x1b[21~", ext(0x44)},
    {"Alt-F1", "\x1b[1;3P", ext(0x68)},   {"Alt-F2", "\x1b[1;3Q", ext(0x69)},
    {"Alt-F3", "\x1b[1;3R", ext(0x6A)},   {"Alt-F4", "\x1b[1;3S", ext(0x6B)},
    {"Alt-F5", "\x1b[15;3~", ext(0x6C)},  {"Alt-F6", "\x1b[17;3~", ext(0x6D)},
    {"Alt-F7", "\x1b[18;3~", ext(0x6E)},  {"Alt-F8", "\x1b[19;3~", ext(0x6F)},
    {"Alt-F9", "\x1b[20;3~", ext(0x70)},  {"Alt-F10", "\x1b[21;3~", ext(0x71)},
    {"Alt-X", "\x1bx", ext(0x2D)},        {"Alt-S", "\x1bs", ext(0x1F)},
    {"Alt-C", "\x1b" "c", ext(0x2E)},     {"Alt-P", "\x1bp", ext(0x19)},
    {"Alt-N", "\x1bn", ext(0x31)},        {"Alt-H", "\x1bh", ext(0x23)},
    {"Alt-F", "\x1b" "f", ext(0x21)},     {"Alt-Shift-X", "\x1bX", ext(0x2D)},
    {"PgUp", "\x1b[5~", ext(0x49)},       {"PgDn", "\x1b[6~", ext(0x51)},
    {"Alt-PgDn", "\x1b[6;3~", ext(0xA1)}, {"Home", "\x1b[H", ext(0x47)},
    {"End", "\x1b[F", ext(0x4F)},         {"Home app", "\x1bOH", ext(0x47)},
    {"End app", "\x1bOF", ext(0x4F)},     {"Ctrl-Home", "\x1b[1;5H", ext(0x77)},
    {"Ctrl-End", "\x1b[1;5F", ext(0x75)}, {"Shift-Tab", "\x1b[Z", ext(0x0F)},
    {"Enter", "\r", "\r"},                {"Backspace DEL", "\x7f", "\x08"},
    {"Backspace BS", "\x08", "\x08"},     {"Tab", "\t", "\t"},
    {"Ctrl-C", "\x03", "\x03"},           {"Ctrl-S", "\x13", "\x13"},
    {"Ctrl-Q", "\x11", "\x11"},           {"Ctrl-Z", "\x1a", "\x1a"},
    {"a", "a", "a"},                      {"~", "~", "~"},
};

// Where tmux differs from xterm.
const KeyCase TMUX_KEYS[] = {
    {"Home", "\x1b[1~", ext(0x47)},
    {"End", "\x1b[4~", ext(0x4F)},
    {"Insert", "\x1b[2~", ext(0x52)},
    {"Delete", "\x1b[3~", ext(0x53)},
};

// Both tables run under each of these names, so a tmux sequence must decode even when the
// description is xterm's, and the other way round.
const char* const TERMINALS[] = {"xterm-256color", "xterm", "tmux-256color", "screen"};

// Decodes with the timeout flag off, so an unfinished sequence at the end stays unconsumed. The
// count put in used shows this; the returned text alone does not.
std::string decode_all(const KeyTable& t, const std::string& bytes, size_t* used = nullptr) {
  std::string out;
  size_t n = decode_keys(t, bytes, false, out);
  if (used) *used = n;
  return out;
}

TEST(KeyDecoder, EveryKeyFromXtermAndTmuxUnderEachDescription) {
  for (const char* term : TERMINALS) {
    SCOPED_TRACE(term);
    KeyTable t = hosted::described_terminal_keys(term);
    std::string burst, expected;
    auto check = [&](const KeyCase& k) {
      SCOPED_TRACE(k.key);
      size_t used = 0;
      EXPECT_EQ(decode_all(t, k.bytes, &used), k.pc);
      // Matching output is not enough: a byte left waiting would show only as a count below the
      // length of the sequence.
      EXPECT_EQ(used, k.bytes.size());
      burst += k.bytes;
      expected += k.pc;
    };
    for (const KeyCase& k : XTERM_KEYS) check(k);
    for (const KeyCase& k : TMUX_KEYS) check(k);
    // The keys run together with nothing between them, so the decoder has to find each end by
    // itself. A sequence that took one byte too many or too few would upset the keys after it.
    EXPECT_EQ(decode_all(t, burst), expected);  // one read holding many keys
  }
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWaitsForItsEnd) {
  KeyTable t = hosted::described_terminal_keys("xterm-256color");
  for (const KeyCase& k : XTERM_KEYS) {
    if (k.bytes.size() < 2) continue;
    SCOPED_TRACE(k.key);
    // Every proper prefix is tried. Up, ESC [ A, is cut to ESC and then to ESC [.
    for (size_t cut = 1; cut < k.bytes.size(); ++cut) {
      std::string out;
      // Nothing is consumed from an unfinished sequence, so a caller must keep these bytes and
      // offer them again together with the ones that follow.
      EXPECT_EQ(decode_keys(t, k.bytes.substr(0, cut), false, out), 0u);
      EXPECT_EQ(out, "");
    }
  }
}

TEST(KeyDecoder, EscapeAloneAndEscapePrefixes) {
  KeyTable t = hosted::standard_keys();
  struct {
    const char* what;
    std::string bytes;
    // True once the wait for more bytes is over, when a pending prefix has to be settled as it
    // stands instead of being held.
    bool timed_out;
    std::string pc;
    // Input bytes consumed, which can differ from the output length. ESC ESC uses 1 and leaves the
    // second ESC pending, while ESC [ 9 9 ~ a uses 6 and gives one byte.
    size_t used;
  } cases[] = {
      {"lone ESC waits", "\x1b", false, "", 0},
      {"lone ESC after the wait", "\x1b", true, "\x1b", 1},
      {"ESC ESC: Escape, then waits", "\x1b\x1b", false, "\x1b", 1},
      {"ESC [ after the wait is Alt-[", "\x1b[", true, ext(0x1A), 2},
      {"ESC O after the wait is Alt-O", "\x1bO", true, ext(0x18), 2},
      {"cut-off sequence dropped", "\x1b[1;5", true, "", 5},
      {"unknown sequence dropped, rest kept", "\x1b[99~a", false, "a", 6},
      {"unknown SS3 dropped", "\x1bOzb", false, "b", 4},
      {"Alt-digit", "\x1b" "1", false, ext(0x78), 2},
      {"Alt and a key the PC lacks", "\x1b!", false, "\x1b!", 2},
      {"Alt-Backspace", "\x1b\x7f", false, ext(0x0E), 2},
      {"Ctrl-@ is extended", std::string(1, '\0'), false, ext(0x03), 1},
      {"Ctrl-F1 and Shift-F10", "\x1b[1;5P\x1b[21;2~", false, ext(0x5E) + ext(0x5D), 13},
      {"Ctrl-Left", "\x1b[1;5D", false, ext(0x73), 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(decode_keys(t, c.bytes, c.timed_out, out), c.used);
    EXPECT_EQ(out, c.pc);
  }
}

TEST(KeyDecoder, TypedUnicodeGivesPcCodesOrNothing) {
  KeyTable t = hosted::standard_keys();
  std::string out;
  // é, £, ░ map; € and a broken sequence do not; a cut-off character waits.
  EXPECT_EQ(decode_keys(t, "\xc3\xa9\xc2\xa3\xe2\x96\x91\xe2\x82\xac\xff\x80x", false, out), 13u);
  // Characters without a PC code leave no output but are still consumed: the 13 bytes are 2 + 2 +
  // 3 for the mapped ones, 3 for the euro sign, 2 broken ones and 1 for x.
  EXPECT_EQ(out, "\x82\x9c\xb0x");
  out.clear();
  EXPECT_EQ(decode_keys(t, "\xe2\x96", false, out), 0u);
  // The same two bytes of a three-byte character are held at first, then consumed without output
  // once the wait is over.
  EXPECT_EQ(decode_keys(t, "\xe2\x96", true, out), 2u);
  EXPECT_EQ(out, "");
}

// Keys typed while the screen cannot be seen: only Alt-X is kept, whatever
// comes around it.
TEST(KeyDecoder, OnlyAltXIsKeptOfKeysTypedUnseen) {
  // Lengths are given because the strings hold zero bytes. The input has to be walked key by key:
  // the '-' ending the fourth case is itself 0x2D, but it follows the complete pair 00 48 and so
  // is a plain character, not the second half of Alt-X.
  const struct { std::string in, kept; } cases[] = {
      {"abc\r", ""},
      {std::string("\0\x2D", 2), std::string("\0\x2D", 2)},                      // Alt-X
      {std::string("x\0\x2Dy", 4), std::string("\0\x2D", 2)},
      {std::string("\0\x19\0\x48-", 5), ""},                                    // Alt-P, Up, a character
      {std::string("\0\x3B\0\x2D\0\x2D", 6), std::string("\0\x2D\0\x2D", 4)},  // F1 first
      {std::string("\0", 1), ""},                                               // a cut-off pair
  };
  // PrintToString makes the zero bytes in the input readable in a failure message.
  for (const auto& c : cases) EXPECT_EQ(hosted::only_exit_keys(c.in), c.kept) << testing::PrintToString(c.in);
}

TEST(KeyDecoder, DescriptionSequencesTakePrecedence) {
  // The Linux console: Shift-Tab is ESC Tab and F1 is ESC [ [ A.
  KeyTable t = hosted::described_terminal_keys("linux");
  // The third sequence, ESC [ [ E, is F5 on this console, hence scan code 0x3F.
  EXPECT_EQ(decode_all(t, "\x1b\t\x1b[[A\x1b[[E"), ext(0x0F) + ext(0x3B) + ext(0x3F));
  // Without the description, ESC Tab is Escape and then Tab.
  EXPECT_EQ(decode_all(hosted::standard_keys(), "\x1b\t"), "\x1b\t");
  // Extended keys are taken by capability name, whatever their sequence.
  KeyTable odd = hosted::standard_keys();
  // Stands in for a terminal description: it is asked for a capability by name and answers with a
  // sequence, or null for one the terminal lacks. The name is copied to a std::string so that ==
  // compares text, not pointers.
  hosted::add_described_keys(odd, [](const char* cap) -> const char* {
    std::string name = cap;
    return name == "kNXT3" ? "\x1b[Q1" : name == "kHOM5" ? "\x1b[Q2" : name == "kEND5" ? "\x1b[Q3" : nullptr;
  });
  // By the usual form a sequence ends at its first letter, here Q, which would leave the digit
  // over as a typed character. The right result needs the described sequences to be matched whole,
  // giving Alt-PgDn, Ctrl-Home and Ctrl-End.
  EXPECT_EQ(decode_all(odd, "\x1b[Q1\x1b[Q2\x1b[Q3"), ext(0xA1) + ext(0x77) + ext(0x75));
}

}  // namespace
