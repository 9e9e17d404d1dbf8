// Time files: their names, the calendar text, the record lines and the rule
// that picks the bytes that get a record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/companion_names.h"
#include "monitor/time_file.h"
#include "tests/support/time_file_reader.h"

namespace {

TEST(TimeFileNames, FollowTheTagFileRuleWithTim) {
  // The tag file's own cases, with the time file's name beside each.
  struct Case {
    const char* capture;
    const char* tag;   // nullptr: no such name
    const char* time;
  } cases[] = {
      {"CAPMON1.TXT", "CAPMON1.MRG", "CAPMON1.TIM"}, {"CAPMRG.TXT", "CAPMRG.MRG", "CAPMRG.TIM"},
      {"DATA.LOG", "DATA.MRG", "DATA.TIM"},          {"dir/DATA.LOG", "dir/DATA.MRG", "dir/DATA.TIM"},
      {"A.B", "MRG", "TIM"},                         {"A.BC", "AMRG", "ATIM"},
      {"A.", "A..MRG", "A..TIM"},                    {".", "..MRG", "..TIM"},
      {"X.MRG", nullptr, "X.TIM"},                   {"X.TIM", "X.MRG", nullptr},
      // The rule holds on the last path component: never out of its directory.
      {"sub.d/X", "sub.d/X.MRG", "sub.d/X.TIM"},     {"sub.d/X.TXT", "sub.d/X.MRG", "sub.d/X.TIM"},
      {"dir/AB", "dir/AB.MRG", "dir/AB.TIM"},        {"a.b/LOG", "a.b/LOG.MRG", "a.b/LOG.TIM"},
      {"d.x/A.B", "d.x/MRG", "d.x/TIM"},             {"CAP", "CAP.MRG", "CAP.TIM"},
  };
  for (const Case& c : cases) {
    const char* want[2] = {c.tag, c.time};
    for (int kind = 0; kind < 2; ++kind) {
      char out[50];
      bool made = kind == 0 ? make_tag_name(c.capture, out, sizeof out) : make_time_name(c.capture, out, sizeof out);
      EXPECT_EQ(made, want[kind] != nullptr) << c.capture;
      if (made) {
        EXPECT_STREQ(out, want[kind]) << c.capture;
      }
    }
  }
  char small[6];
  EXPECT_FALSE(make_tag_name("LONGER.TXT", small, sizeof small));
  EXPECT_FALSE(make_time_name("LONGER.TXT", small, sizeof small));
}

TEST(TimeFileText, CalendarTimesInIsoUtc) {
  struct Case {
    uint64_t us;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000000Z"},
      {951782400ull * 1000000 + 123456, "2000-02-29T00:00:00.123456Z"},
      {1767225599ull * 1000000 + 999999, "2025-12-31T23:59:59.999999Z"},
      {4107542400ull * 1000000, "2100-03-01T00:00:00.000000Z"},  // 2100 is no leap year
  };
  for (const Case& c : cases) {
    char out[28];
    iso_utc(c.us, out);
    EXPECT_STREQ(out, c.text);
  }
}

TEST(TimeFileText, HeaderAndRecordsReadBack) {
  char header[128];
  size_t n = time_header("dir/CAP\x0a" "1.TXT", "tapline", "1.2.3", 1767225600ull * 1000000 + 5, header, sizeof header);
  std::string text(header, n);
  EXPECT_EQ(text, "# capture dir/CAP?1.TXT, tapline 1.2.3, started 2026-01-01T00:00:00.000005Z\n");
  char line[48];
  text.append(line, time_record(0, 1767225600ull * 1000000 + 5, line, sizeof line));
  text.append(line, time_record(123456789012ull, 1767225601ull * 1000000 + 120000, line, sizeof line));
  EXPECT_NE(text.find("\n0 1767225600.000005\n123456789012 1767225601.120000\n"), std::string::npos);
  testing_support::TimeFileText parsed;
  std::string why;
  ASSERT_TRUE(testing_support::parse_time_file(text, parsed, &why)) << why;
  ASSERT_EQ(parsed.records.size(), 2u);
  EXPECT_EQ(parsed.records[1].offset, 123456789012ull);
  EXPECT_EQ(parsed.records[1].micros, 1767225601ull * 1000000 + 120000);
  // A header cut short by a small buffer is still terminated.
  char tiny[10];
  EXPECT_EQ(time_header("CAP.TXT", "tapline", "1", 0, tiny, sizeof tiny), 9u);
}

TEST(TimeFileRule, FirstByteGapsAndEveryTenthOfASecond) {
  struct Step {
    uint64_t at_us;
    bool record;
  };
  std::vector<Step> steps = {
      {1000, true},     // the first byte
      {1100, false},    // 0.1 ms later
      {1100, false},    // the same read's next byte, with its time
      {6100, true},     // 5 ms after the byte before it
      {11099, false},   // 4.999 ms
      {11000, false},   // a step back (another port of the merged capture)
  };
  // A steady stream, a byte every millisecond: a record every 100 ms.
  for (uint64_t t = 12000; t <= 312000; t += 1000) steps.push_back({t, t == 107000 || t == 207000 || t == 307000});
  // Interleaved ports: a byte that arrived 8 ms before the latest, then
  // bytes after the latest; only a real gap after the latest is one.
  steps.push_back({304000, false});
  steps.push_back({312500, false});
  steps.push_back({318000, true});
  steps.push_back({318000, false});
  steps.push_back({313000, false});
  steps.push_back({323000, true});
  TimeFile file{};
  for (const Step& s : steps) EXPECT_EQ(time_wants_record(file, s.at_us), s.record) << s.at_us;
}

TEST(TimeFileReader, RefusesWhatTheFormatDoesNotAllow) {
  const char* bad[] = {
      "",                                  // no header
      "0 1.000000\n",                      // no header comment first
      "# h\n0 1.00000\n",                  // five digits
      "# h\n0 1.0000000\n",                // seven
      "# h\n0  1.000000\n",                // two blanks
      "# h\n-1 1.000000\n",                // a sign
      "# h\n0 1.000000",                   // no line end
      "# h\n0 1.000000 x\n",               // trailing text
  };
  for (const char* text : bad) {
    testing_support::TimeFileText parsed;
    EXPECT_FALSE(testing_support::parse_time_file(text, parsed)) << text;
  }
  testing_support::TimeFileText parsed;
  EXPECT_TRUE(testing_support::parse_time_file("# h\n# another comment\n7 1.000001\n", parsed));
  ASSERT_EQ(parsed.records.size(), 1u);
  EXPECT_EQ(parsed.records[0].micros, 1000001u);
}

}  // namespace
