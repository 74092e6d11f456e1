// SPDX-License-Identifier: MIT
#include "platform/windows/windows_clock.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using platform::CalendarTime;
using platform::windows::WindowsClock;

constexpr std::uint64_t kNewYear2024 = 133'485'408'000'000'000ULL;  // 2024-01-01 00:00 UTC
constexpr std::uint64_t kMillisecond = 10'000;

// The local calendar time back in UTC, by the system's own reverse conversion.
std::uint64_t backToUtc(const CalendarTime& local) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(local.year);
  st.wMonth = static_cast<WORD>(local.month);
  st.wDay = static_cast<WORD>(local.day);
  st.wHour = static_cast<WORD>(local.hour);
  st.wMinute = static_cast<WORD>(local.minute);
  st.wSecond = static_cast<WORD>(local.second);
  st.wMilliseconds = static_cast<WORD>(local.millisecond);
  SYSTEMTIME utc{};
  FILETIME file{};
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &st, &utc) || !SystemTimeToFileTime(&utc, &file)) {
    return 0;
  }
  return (static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

TEST(WindowsClock, LocalTimeKeepsEveryFieldOfTheMoment) {
  WindowsClock clock;
  // Summer and winter, and a moment with milliseconds.
  for (const std::uint64_t moment :
       {kNewYear2024 + 123 * kMillisecond, kNewYear2024 + 182ULL * 86'400 * 10'000'000,
        kNewYear2024 + (45ULL * 86'400 + 13 * 3600 + 4 * 60 + 5) * 10'000'000}) {
    const auto local = clock.toLocalTime(moment);
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(backToUtc(*local), moment);
  }
  EXPECT_EQ(clock.toLocalTime(kNewYear2024 + 123 * kMillisecond)->millisecond, 123);
  EXPECT_FALSE(clock.toLocalTime(1ULL << 63).has_value());
}

TEST(WindowsClock, NowBootAndTicksAgree) {
  WindowsClock clock;
  const std::uint64_t boot = clock.bootTime();
  const std::uint64_t now = clock.currentFileTime();
  EXPECT_GT(now, kNewYear2024);
  EXPECT_LT(boot, now);
  // The boot time is now less the ticks, to the millisecond the two were read apart.
  EXPECT_LE(now - boot, clock.tickCount() * kMillisecond + 1000 * kMillisecond);
}

TEST(WindowsClock, FormatsNameTheDateAndTheTime) {
  WindowsClock clock;
  const CalendarTime time{2024, 2, 9, 13, 4, 5, 0};
  const std::string date = clock.formatShortDate(time);
  EXPECT_TRUE(date.find("2024") != std::string::npos || date.find("24") != std::string::npos)
      << date;
  EXPECT_NE(date.find('9'), std::string::npos) << date;
  const std::string longTime = clock.formatLongTime(time);
  EXPECT_NE(longTime.find("04"), std::string::npos) << longTime;
  EXPECT_NE(longTime.find("05"), std::string::npos) << longTime;
  EXPECT_FALSE(clock.decimalSeparator().empty());
}

}  // namespace
