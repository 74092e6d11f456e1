// SPDX-License-Identifier: MIT
#include "platform/posix/posix_clock.h"

#include <langinfo.h>

#include <clocale>
#include <ctime>

namespace platform::posix {

namespace {

// The days from 1601-01-01 to 1970-01-01, 369 * 365 + 89 leap days = 134,774, times 86,400
// seconds. One conversion adds it and the other subtracts it, so both must use the same value.
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr std::int64_t kTicksPerSecond = 10'000'000;  // 100 ns units

std::tm tmOf(const CalendarTime& time) {
  std::tm tm{};
  tm.tm_year = time.year - 1900;
  tm.tm_mon = time.month - 1;
  tm.tm_mday = time.day;
  tm.tm_hour = time.hour;
  tm.tm_min = time.minute;
  tm.tm_sec = time.second;
  // Formats that name the weekday or the day of the year need those filled in too.
  std::tm copy = tm;
  // timegm normalizes the struct it is given, so it works on a copy and the caller's fields reach
  // strftime unchanged. It reads them as UTC, so no time zone or daylight-saving rule can shift
  // the weekday.
  if (timegm(&copy) != static_cast<std::time_t>(-1)) {
    tm.tm_wday = copy.tm_wday;
    tm.tm_yday = copy.tm_yday;
  }
  return tm;
}

std::string format(const char* pattern, const CalendarTime& time) {
  const std::tm tm = tmOf(time);
  char buffer[256];
  // strftime returns 0 when the text does not fit in the buffer, whose contents are then
  // unspecified; building the string from the returned length gives an empty string in that case.
  const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, length);
}

}  // namespace

// The offset is added before scaling to ticks, and a remainder below 100 ns is dropped: 1 s and
// 250 ns give 116,444,736,010,000,002.
std::uint64_t PosixClock::fileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
  return static_cast<std::uint64_t>((seconds + kSecondsFrom1601To1970) * kTicksPerSecond +
                                    nanoseconds / 100);
}

std::uint64_t PosixClock::currentFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return fileTimeFromUnix(now.tv_sec, now.tv_nsec);
}

std::optional<CalendarTime> PosixClock::toLocalTime(std::uint64_t fileTime) {
  // From 2^63 on, the signed cast below would turn the value negative.
  if (fileTime >= (1ULL << 63)) return std::nullopt;
  const auto ticks = static_cast<std::int64_t>(fileTime);
  // The ticks are not negative here, so the division rounds down; the subtraction then gives
  // negative seconds for times before 1970.
  const std::time_t seconds =
      static_cast<std::time_t>(ticks / kTicksPerSecond - kSecondsFrom1601To1970);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  CalendarTime time;
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = local.tm_sec;
  // Evaluated left to right: first the ticks within the second, then whole milliseconds, so
  // 1,234,567 ticks give 123 and the result stays within 0 to 999.
  time.millisecond = static_cast<int>(ticks % kTicksPerSecond / 10'000);
  return time;
}

std::string PosixClock::formatShortDate(const CalendarTime& time) {
  return format(nl_langinfo(D_FMT), time);
}

std::string PosixClock::formatLongTime(const CalendarTime& time) {
  return format(nl_langinfo(T_FMT), time);
}

std::string PosixClock::decimalSeparator() {
  const std::lconv* conventions = std::localeconv();
  if (conventions == nullptr || conventions->decimal_point == nullptr) return ".";
  return conventions->decimal_point;
}

std::string PosixClock::thousandsSeparator() {
  const std::lconv* conventions = std::localeconv();
  // A locale whose grouping is empty groups nothing, whatever its separator says.
  if (conventions == nullptr || conventions->thousands_sep == nullptr ||
      conventions->grouping == nullptr || conventions->grouping[0] == '\0') {
    return {};
  }
  return conventions->thousands_sep;
}

}  // namespace platform::posix
