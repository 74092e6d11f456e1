// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace platform::posix {

/// The clock and the locale formats of a POSIX system; the times since boot are the kernel's,
/// left to the platform's clock (`tickCount`, `bootTime`).
///
/// Local time is `localtime_r` in the process's time zone (`TZ`).
///
/// Dates and times use the formats of the current C locale (`LC_TIME`, `LC_NUMERIC`); calling
/// `setlocale(LC_ALL, "")` to take the user's locale is the program's job.
class PosixClock : public Clock {
 public:
  std::uint64_t currentFileTime() override;
  std::optional<CalendarTime> toLocalTime(std::uint64_t fileTime) override;
  std::string formatShortDate(const CalendarTime& time) override;
  std::string formatLongTime(const CalendarTime& time) override;
  std::string decimalSeparator() override;
  std::string thousandsSeparator() override;

  /// A time since the Unix epoch (seconds and nanoseconds) in file-time units.
  static std::uint64_t fileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds = 0);
};

}  // namespace platform::posix
