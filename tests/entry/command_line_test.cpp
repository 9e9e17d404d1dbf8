// The command lines of both programs: what each argument list sets, what
// ends the program at once, and with which status.
#include "service/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs hosted::parse_command_line inside the test process and checks where its answer lands: the
// returned result, the text on the two streams, and the option values read through
// hosted::command_line(). Most tests go through parse(), which builds the argument vector and
// gathers the result and both texts into a Parsed. The option values are shared by the whole
// process, so they must be checked before the next parse() replaces them. The last test calls
// parse_size and parse_duration directly.
struct Parsed {
  hosted::ParseResult result;
  std::string out, err;
};

// Takes over the stream: the writer left the position at the end, hence the rewind, and closing a
// tmpfile also deletes it, so the caller must not use f again.
std::string read_all(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

Parsed parse(std::vector<std::string> words, hosted::MachineKind kind = hosted::MachineKind::monitor) {
  // The program name goes in before any pointer is taken, because inserting moves the strings. The
  // loop below then goes by reference, as pointers into copies would dangle.
  words.insert(words.begin(), "/usr/bin/prog");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // The closing null is not part of the count passed on: {"-b", "9600"} gives a count of 3 and
  // four elements in argv.
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Parsed p;
  p.result = hosted::parse_command_line(static_cast<int>(words.size()), argv.data(), kind, out, err);
  p.out = read_all(out);
  p.err = read_all(err);
  return p;
}

TEST(CommandLine, HelpAndVersionEndAtOnceWithStatusZeroOnStandardOutput) {
  struct Case { std::vector<std::string> words; hosted::MachineKind kind; const char* expect; };
  // Each expected text is only a prefix. The third case shows that help still ends the run when a
  // wiring comes before it.
  const Case cases[] = {
      {{"--help"}, hosted::MachineKind::monitor, "Usage: tapline"},
      {{"-h"}, hosted::MachineKind::monitor, "Usage: tapline"},
      {{"/dev/ttyS0", "--help"}, hosted::MachineKind::monitor, "Usage: tapline"},
      {{"--version"}, hosted::MachineKind::monitor, "tapline "},
      {{"--help"}, hosted::MachineKind::viewer, "Usage: taprdr"},
      {{"--version"}, hosted::MachineKind::viewer, "taprdr "},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.words, c.kind);
    EXPECT_FALSE(p.result.run) << c.words[0];
    EXPECT_EQ(p.result.status, 0) << c.words[0];
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(p.out.rfind(c.expect, 0), 0u) << p.out;
    // back() on an empty string is undefined, so the test must stop here.
    ASSERT_FALSE(p.out.empty());
    EXPECT_EQ(p.out.back(), '\n');
    EXPECT_EQ(p.err, "");
  }
}

TEST(CommandLine, UsageErrorsGoToStandardErrorWithStatusTwo) {
  // The bad --rotate values come with --headless so that the value itself is what gets refused;
  // "--rotate 1M" has a good value and fails for lack of --headless. Two taps and a wiring need 2
  // + 2 + 1 = 5 ports, one too many, just like five plain wirings.
  const std::vector<std::vector<std::string>> monitor_cases = {
      {"--bogus"},
      {"-x"},
      {"--ports"},
      {"--ports", "f", "/dev/ttyS0"},
      {"--tap", "=APP"},
      {"--rotate", "12Q", "--headless"},
      {"--rotate", "0", "--headless"},
      {"--rotate-every", "1w", "--headless"},
      {"--rotate", "1M"},
      {"a", "b", "c", "d", "e"},
      {"--tap", "/dev/a", "--tap", "/dev/b", "c"},
      {"--config="},
      {"--baud", "49"},
      {"-b", "fast"},
      {"-b"},
      {"--baud=4000001"},
      {"--format", "8N"},
      {"--format", "9N1"},
      {"--format", "8S1"},
      {"--flow", "R"},
      {"--headless=yes"},
  };
  for (const auto& words : monitor_cases) {
    Parsed p = parse(words);
    EXPECT_FALSE(p.result.run) << words[0];
    EXPECT_EQ(p.result.status, 2) << words[0];
    EXPECT_EQ(p.out, "");
    EXPECT_NE(p.err.find("Usage: tapline"), std::string::npos) << p.err;
  }
  for (const auto& words :
       std::vector<std::vector<std::string>>{{"--help=x"}, {"--version=1"}, {"--config"}, {"--config="}}) {
    Parsed p = parse(words, hosted::MachineKind::viewer);
    EXPECT_EQ(p.result.status, 2) << words[0];
    EXPECT_NE(p.err.find("Usage: taprdr"), std::string::npos);
  }
}

TEST(CommandLine, MonitorOptionsAndWirings) {
  Parsed p = parse({"--config=my.cfg", "--no-times", "--tap", "/dev/ttyUSB0", "tcp:host:4000", "--socket", "s"});
  ASSERT_TRUE(p.result.run) << p.err;
  // This reference is kept across the later parses and shows their values. Each parse starts
  // afresh: the second leaves only "--odd-path" in wirings, without the first one's
  // "tcp:host:4000".
  const hosted::CommandLine& cl = hosted::command_line();
  EXPECT_EQ(cl.config_file, "my.cfg");
  EXPECT_FALSE(cl.times);
  ASSERT_EQ(cl.taps.size(), 1u);
  EXPECT_EQ(cl.taps[0].line, "/dev/ttyUSB0");
  // Without "=NAME" the link is named after the last part of the path, with ".tap" added.
  EXPECT_EQ(cl.taps[0].link, "ttyUSB0.tap");
  EXPECT_EQ(cl.wirings, std::vector<std::string>{"tcp:host:4000"});
  EXPECT_EQ(cl.socket_dir, "s");
  EXPECT_FALSE(cl.headless);

  p = parse({"--headless", "--log-dir", "logs", "--rotate", "100M", "--rotate-every=1h", "--", "--odd-path"});
  ASSERT_TRUE(p.result.run) << p.err;
  EXPECT_TRUE(cl.headless);
  EXPECT_EQ(cl.log_dir, "logs");
  EXPECT_EQ(cl.rotate_bytes, 100ull << 20);
  EXPECT_EQ(cl.rotate_seconds, 3600u);
  EXPECT_EQ(cl.wirings, std::vector<std::string>{"--odd-path"});

  p = parse({"--tap", "tcp:10.0.0.1:4001=APP"});
  ASSERT_TRUE(p.result.run);
  EXPECT_EQ(cl.taps[0].line, "tcp:10.0.0.1:4001");
  EXPECT_EQ(cl.taps[0].link, "APP");
  p = parse({"--tap", "tcp:10.0.0.1:4001"});
  // The colons of a network address become underscores in the derived link name.
  EXPECT_EQ(cl.taps[0].link, "tcp_10.0.0.1_4001.tap");
}

TEST(CommandLine, LineSettingsForEveryPortOfTheRun) {
  struct Case { std::vector<std::string> words; int32_t rate; int16_t data; char parity; int16_t stop; char flow; };
  // A zero means the option was not given. Lower-case letters come back in upper case ("7e2" gives
  // 'E', "h" gives 'H'), and a rate inside a wiring, as in "pty:A,rate=300", leaves the run's own
  // rate at 0.
  const Case cases[] = {
      {{"-b", "115200", "/dev/ttyUSB0"}, 115200, 0, 0, 0, 0},
      {{"-b9600"}, 9600, 0, 0, 0, 0},
      {{"--baud=1000000", "--format", "7e2", "--flow", "h"}, 1000000, 7, 'E', 2, 'H'},
      {{"--format=8O1", "--flow=X", "pty:A,rate=300"}, 0, 8, 'O', 1, 'X'},
      {{"--", "-b", "9600"}, 0, 0, 0, 0, 0},  // after "--", wirings
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.words);
    ASSERT_TRUE(p.result.run) << c.words[0] << ": " << p.err;
    const hosted::LineOptions& o = hosted::command_line().line_options;
    EXPECT_EQ(o.rate, c.rate) << c.words[0];
    EXPECT_EQ(o.data_bits, c.data) << c.words[0];
    EXPECT_EQ(o.parity, c.parity) << c.words[0];
    EXPECT_EQ(o.stop_bits, c.stop) << c.words[0];
    EXPECT_EQ(o.flow, c.flow) << c.words[0];
  }
  // The too many ports are counted in the message.
  Parsed p = parse({"a", "b", "c", "--tap", "/dev/d"});
  // Three wirings and one tap need 3 + 2 = 5 ports.
  EXPECT_EQ(p.result.status, 2);
  EXPECT_NE(p.err.find("at most four ports (a tap takes two); 5 were given"), std::string::npos) << p.err;
}

TEST(CommandLine, ViewerTakesOneCaptureAndDashNamesAfterTheEndOfOptions) {
  Parsed p = parse({"CAP.TXT"}, hosted::MachineKind::viewer);
  ASSERT_TRUE(p.result.run);
  EXPECT_EQ(hosted::command_line().capture_file, "CAP.TXT");
  // A leading "./" keeps a file named like an option from being read as one, without needing "--".
  p = parse({"./--help"}, hosted::MachineKind::viewer);
  ASSERT_TRUE(p.result.run);
  EXPECT_EQ(hosted::command_line().capture_file, "./--help");
  p = parse({"--", "-odd"}, hosted::MachineKind::viewer);
  ASSERT_TRUE(p.result.run);
  EXPECT_EQ(hosted::command_line().capture_file, "-odd");
  // Words that are none of the viewer's options are names: exactly one is
  // opened, none or several leave the name empty for the chooser.
  struct Case { std::vector<std::string> words; const char* capture; };
  // "-hx" is a name too, not -h with something after it.
  for (const Case& c : {Case{{"-x"}, "-x"}, {{"--odd"}, "--odd"}, {{"-hx"}, "-hx"}, {{"A.TXT", "B.TXT"}, ""},
                        {{"-x", "A"}, ""}, {{}, ""}}) {
    p = parse(c.words, hosted::MachineKind::viewer);
    ASSERT_TRUE(p.result.run) << p.err;
    EXPECT_EQ(hosted::command_line().capture_file, c.capture);
    EXPECT_EQ(p.err, "");
  }
  p = parse({"--config", "colours.CFG", "CAP.TXT"}, hosted::MachineKind::viewer);
  ASSERT_TRUE(p.result.run) << p.err;
  EXPECT_EQ(hosted::command_line().config_file, "colours.CFG");
  EXPECT_EQ(hosted::command_line().capture_file, "CAP.TXT");
  p = parse({"--config=colours.CFG", "--", "--config"}, hosted::MachineKind::viewer);
  ASSERT_TRUE(p.result.run) << p.err;
  EXPECT_EQ(hosted::command_line().config_file, "colours.CFG");
  EXPECT_EQ(hosted::command_line().capture_file, "--config");
}

TEST(CommandLine, SizesAndDurations) {
  struct SizeCase { const char* text; bool ok; std::uint64_t value; };
  // Suffixes are powers of 1024, so 500K is 512000. The last two cases overflow 64 bits in
  // different places: the twenty nines already as digits, 20000000T only once multiplied by 2^40,
  // which gives about 2.2e19 against a limit of about 1.8e19.
  for (SizeCase c : {SizeCase{"4096", true, 4096}, {"500K", true, 500u << 10}, {"100M", true, 100ull << 20},
                     {"2G", true, 2ull << 30}, {"1T", true, 1ull << 40}, {"", false, 0}, {"M", false, 0},
                     {"10MB", false, 0}, {"-1", false, 0}, {"99999999999999999999", false, 0},
                     {"20000000T", false, 0}}) {
    std::uint64_t v = 0;
    EXPECT_EQ(hosted::parse_size(c.text, v), c.ok) << c.text;
    // After a refusal the output value is left unchecked, so callers get no promise about it from
    // here.
    if (c.ok) { EXPECT_EQ(v, c.value) << c.text; }
  }
  struct DurationCase { const char* text; bool ok; std::uint64_t value; };
  // A bare number is seconds, and 2d is 2 * 86400 = 172800.
  for (DurationCase c : {DurationCase{"30", true, 30}, {"90s", true, 90}, {"10m", true, 600}, {"1h", true, 3600},
                         {"2d", true, 172800}, {"h", false, 0}, {"1w", false, 0}, {"1.5h", false, 0}}) {
    std::uint64_t v = 0;
    EXPECT_EQ(hosted::parse_duration(c.text, v), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ(v, c.value) << c.text; }
  }
}

}  // namespace
