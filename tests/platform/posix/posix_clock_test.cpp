// SPDX-License-Identifier: MIT
#include "platform/posix/posix_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "scoped_env.h"

namespace {

using platform::posix::PosixClock;

// The POSIX part of a clock; the times since boot are a kernel's, tested with its backend.
class TestClock final : public PosixClock {
 public:
  std::uint64_t tickCount() override { return 0; }
  std::uint64_t bootTime() override { return 0; }
};

constexpr std::int64_t kNewYear2024 = 1'704'067'200;  // 2024-01-01 00:00:00 UTC

TEST(PosixClock, FileTimeOfUnixTime) {
  EXPECT_EQ(PosixClock::fileTimeFromUnix(0), 116'444'736'000'000'000ULL);
  EXPECT_EQ(PosixClock::fileTimeFromUnix(kNewYear2024, 123'456'789), 133'485'408'001'234'567ULL);

  TestClock clock;
  // The system clock itself, not time(), which may read a coarser clock a tick behind.
  const auto seconds = [] {
    return static_cast<std::int64_t>(
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
  };
  const std::int64_t before = seconds();
  const std::uint64_t now = clock.currentFileTime();
  const std::int64_t after = seconds();
  EXPECT_GE(now, PosixClock::fileTimeFromUnix(before));
  EXPECT_LT(now, PosixClock::fileTimeFromUnix(after + 1));
}

TEST(PosixClock, LocalTime) {
  struct Case {
    std::string tz;
    std::uint64_t fileTime;
    std::optional<platform::CalendarTime> expected;
  };
  const std::vector<Case> cases = {
      {"UTC", PosixClock::fileTimeFromUnix(kNewYear2024, 123'456'789),
       platform::CalendarTime{2024, 1, 1, 0, 0, 0, 123}},
      {"UTC", PosixClock::fileTimeFromUnix(kNewYear2024 - 1),
       platform::CalendarTime{2023, 12, 31, 23, 59, 59, 0}},
      {"UTC", 0, platform::CalendarTime{1601, 1, 1, 0, 0, 0, 0}},
      // A POSIX zone rule needs no time zone database: one hour east of UTC.
      {"XYZ-1", PosixClock::fileTimeFromUnix(kNewYear2024),
       platform::CalendarTime{2024, 1, 1, 1, 0, 0, 0}},
      {"UTC", 1ULL << 63, std::nullopt},
  };
  TestClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz + " " + std::to_string(c.fileTime));
    testsupport::ScopedEnv tz("TZ", c.tz);
    const auto local = clock.toLocalTime(c.fileTime);
    ASSERT_EQ(local.has_value(), c.expected.has_value());
    if (!local) continue;
    const auto& e = *c.expected;
    EXPECT_EQ(
        std::vector<int>({local->year, local->month, local->day, local->hour, local->minute,
                          local->second, local->millisecond}),
        std::vector<int>({e.year, e.month, e.day, e.hour, e.minute, e.second, e.millisecond}));
  }
}

TEST(PosixClock, FormatsOfTheCLocale) {
  // The test process never calls setlocale, so it runs in the "C" locale.
  TestClock clock;
  const platform::CalendarTime time{2024, 2, 9, 13, 4, 5, 0};
  EXPECT_EQ(clock.formatShortDate(time), "02/09/24");
  EXPECT_EQ(clock.formatLongTime(time), "13:04:05");
  EXPECT_EQ(clock.decimalSeparator(), ".");
  // The "C" locale groups no digits.
  EXPECT_EQ(clock.thousandsSeparator(), "");
}

}  // namespace
