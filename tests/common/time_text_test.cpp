// The time texts shared by the time files, the messages and the socket
// events: each format at the edges of the calendar and of its room.
#include <gtest/gtest.h>

#include <string>

#include "common/time_text.h"

namespace {

constexpr uint64_t S = 1000000;

TEST(TimeText, IsoUtcAtEachPrecision) {
  struct Case {
    uint64_t us;
    int digits;
    const char* text;
  } cases[] = {
      {0, 6, "1970-01-01T00:00:00.000000Z"},
      {951782400 * S + 123456, 3, "2000-02-29T00:00:00.123Z"},  // truncated, not rounded
      {1767225599 * S + 999999, 3, "2025-12-31T23:59:59.999Z"},
      {1767225599 * S + 999999, 0, "2025-12-31T23:59:59Z"},
      {4107542400 * S + 5, 6, "2100-03-01T00:00:00.000005Z"},   // 2100 is no leap year
      {4107542400 * S + 5, 9, "2100-03-01T00:00:00.000005Z"},   // at most six digits
  };
  for (const Case& c : cases) {
    char out[40];
    size_t n = iso_utc_text(c.us, c.digits, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.digits;
    EXPECT_EQ(n, std::string(c.text).size());
  }
}

TEST(TimeText, FieldsAgreeWithTheIsoText) {
  UtcFields f = utc_fields(1767225600 * S + 120000);
  EXPECT_EQ(f.year, 2026);
  EXPECT_EQ(f.month, 1u);
  EXPECT_EQ(f.day, 1u);
  EXPECT_EQ(f.hour * 3600 + f.minute * 60 + f.second, 0u);
  EXPECT_EQ(f.micro, 120000u);
}

TEST(TimeText, EpochSecondsKeepSixDigitsAndFitTheirRoom) {
  char out[32];
  EXPECT_EQ(epoch_seconds_text(1767225600 * S + 5, out, sizeof out), 17u);
  EXPECT_STREQ(out, "1767225600.000005");
  EXPECT_EQ(epoch_seconds_text(0, out, sizeof out), 8u);
  EXPECT_STREQ(out, "0.000000");
  char small[6];
  EXPECT_EQ(epoch_seconds_text(1767225600 * S, small, sizeof small), 5u);
  EXPECT_STREQ(small, "17672");
  EXPECT_EQ(iso_utc_text(0, 3, out, 0), 0u);
}

}  // namespace
