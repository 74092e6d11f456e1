// SPDX-License-Identifier: MIT
#include "sampling/row_texts.h"

#include <gtest/gtest.h>

#include "sampling_fixture.h"

namespace {

using testsupport::kSecond;

// 2024-01-01 00:00:00 UTC as a file time.
constexpr std::uint64_t kNewYear = 133485408000000000ull;
constexpr std::uint64_t kDay = 86400 * kSecond;

class RowTextsTest : public ::testing::Test, public testsupport::SamplingFixture {
 protected:
  RowTextsTest() {
    clock.setCurrentFileTime(kNewYear + 10 * kDay + 12 * 3600 * kSecond);  // Jan 11, 12:00
    clock.setTickCount(2 * 3600 * 1000);                                   // booted at 10:00
  }
};

TEST_F(RowTextsTest, StartTimeTable) {
  const struct {
    const char* what;
    std::uint64_t creation;
    const char* text;
  } cases[] = {
      {"a recent start", kNewYear + 10 * kDay + 9 * 3600 * kSecond + 5 * kSecond,
       "2024-01-11 09:00:05"},
      {"exactly midnight shows the date alone", kNewYear + 3 * kDay, "2024-01-04"},
      {"a zero time is the boot time", 0, "2024-01-11 10:00:00"},
      {"more than 3600 days ago is the boot time", kNewYear + 10 * kDay - 3601 * kDay,
       "2024-01-11 10:00:00"},
      {"3600 days ago is still credited", kNewYear + 10 * kDay + 12 * 3600 * kSecond - 3600 * kDay,
       "2014-03-04 12:00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sampling::startTimeText(clock, c.creation), c.text) << c.what;
}

TEST_F(RowTextsTest, UnconvertibleTimeIsTheBootTime) {
  clock.setLocalTimeFails(true);
  EXPECT_EQ(sampling::startTimeText(clock, kNewYear), sampling::bootTimeText(clock));
}

TEST_F(RowTextsTest, PriorityCaptionTable) {
  const struct {
    std::int32_t base;
    const char* caption;
  } cases[] = {{4, "Low"},   {6, "BelowNormal"}, {8, "Normal"}, {10, "AboveNormal"},
               {13, "High"}, {24, "High"},       {0, "Normal"}, {-3, "Normal"}};
  for (const auto& c : cases) EXPECT_EQ(sampling::priorityCaption(c.base), c.caption) << c.base;
}

}  // namespace
