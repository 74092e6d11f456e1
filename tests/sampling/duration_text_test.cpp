// SPDX-License-Identifier: MIT
#include "sampling/duration_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Feeds tables of seconds through durationText and cpuTimeText and compares the whole text. The
// unit lengths build the inputs, so a sum such as kDay + kHour shows which counts the text should
// hold. A Form carries the three switches of durationText, which the loop passes in the order
// whole, longForm, clock.
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kWeek = 604800;
// 31 days, while kYear is 365.5 days: twelve such months are longer than a year, so what is left
// after the years holds at most 11 months.
constexpr std::int64_t kMonth = 2678400;
constexpr std::int64_t kYear = 31579200;
constexpr std::int64_t kCentury = 3157920000;

struct Form {
  // When false, the seconds get two decimals: 75 gives "1 Minute, 15.00 Seconds."
  bool whole;
  // In words, starts at the centuries even when they are zero; on the clock, puts years, months
  // and days in front, with weeks counted as days.
  bool longForm;
  bool clock;
};
constexpr Form kShortWords{true, false, false};
constexpr Form kShortWordsFraction{false, false, false};
constexpr Form kLongWords{true, true, false};
constexpr Form kShortClock{true, false, true};
constexpr Form kLongClock{true, true, true};

// In the last row the counts keep their low 16 bits: 65536 centuries and 6553600 years both give
// 0, 77269058 months give 2114. What the kept counts do not cover moves on to the seconds, which
// are not cut.
TEST(durationText, FormsTable) {
  const struct {
    std::int64_t seconds;
    Form form;
    const char* text;
  } cases[] = {
      {kHour + kMinute + 1, kShortWords, "1 Hour, 1 Minute, 1 Second."},
      {0, kShortWords, "0 Seconds."},
      {1, kShortWords, "1 Second."},
      {2 * kMinute, kShortWords, "2 Minutes, 0 Seconds."},
      {kDay + 5, kShortWords, "1 Day, 0 Hours, 0 Minutes, 5 Seconds."},
      {2 * kWeek, kShortWords, "2 Weeks, 0 Days, 0 Hours, 0 Minutes, 0 Seconds."},
      {kMonth + kHour, kShortWords, "1 Month, 0 Weeks, 0 Days, 1 Hour, 0 Minutes, 0 Seconds."},
      {kYear, kShortWords, "1 Year, 0 Months, 0 Weeks, 0 Days, 0 Hours, 0 Minutes, 0 Seconds."},
      {2 * kCentury + 3, kShortWords,
       "2 Centuries, 0 Years, 0 Months, 0 Weeks, 0 Days, 0 Hours, 0 Minutes, 3 Seconds."},
      {kHour + kMinute + 1, kShortWordsFraction, "1 Hour, 1 Minute, 1.00 Second."},
      {75, kShortWordsFraction, "1 Minute, 15.00 Seconds."},
      {0, kLongWords,
       "0 Centuries, 0 Years, 0 Months, 0 Weeks, 0 Days, 0 Hours, 0 Minutes, 0 Seconds."},
      {kCentury + kYear + 2 * kMonth + kWeek + kDay + kHour + kMinute + 1, kLongWords,
       "1 Century, 1 Year, 2 Months, 1 Week, 1 Day, 1 Hour, 1 Minute, 1 Second."},
      {0, kShortClock, "00:00:00"},
      {kDay + kHour + kMinute + 1, kShortClock, "01:01:01"},  // the day is not shown
      {25 * kHour, kShortClock, "01:00:00"},
      {23 * kHour + 59 * kMinute + 59, kShortClock, "23:59:59"},
      {8 * kDay + 3 * kHour, kLongClock, "00.00.08 03:00:00"},
      {kYear + kMonth + 2 * kDay + 4 * kHour + 5 * kMinute + 6, kLongClock, "01.01.02 04:05:06"},
      {3 * kCentury + kYear, kLongClock, "01.00.00 00:00:00"},  // centuries are not shown
      // Counts are 16-bit: 65535 centuries still read right; one more wraps the count to 0 and
      // leaves its seconds to the smaller units, as the decomposition has always done.
      {65535 * kCentury, kShortWords,
       "65535 Centuries, 0 Years, 0 Months, 0 Weeks, 0 Days, 0 Hours, 0 Minutes, 0 Seconds."},
      {65536 * kCentury, kShortWords,
       "2114 Months, 18724 Weeks, 6 Days, 0 Hours, 0 Minutes, 206940458188800 Seconds."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sampling::durationText(c.seconds, c.form.whole, c.form.longForm, c.form.clock),
              c.text)
        << c.seconds << " s, whole " << c.form.whole << ", long " << c.form.longForm << ", clock "
        << c.form.clock;
  }
}

// 90061 is 25 * 3600 + 61 and gives 25:01:01, where the short clock of durationText would show
// 01:01:01. Two digits are only the least width of the hours.
TEST(cpuTimeText, HoursKeepCountingPastADay) {
  const struct {
    std::uint64_t seconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},     {59, "00:00:59"},      {3600, "01:00:00"},    {86399, "23:59:59"},
      {90061, "25:01:01"}, {360000, "100:00:00"}, {363599, "100:59:59"},
  };
  for (const auto& c : cases) EXPECT_EQ(sampling::cpuTimeText(c.seconds), c.text) << c.seconds;
}

}  // namespace
