// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace platform::windows {

/// The clock and the user's formats on Windows. File times are the system's own FILETIME
/// count; the tick count is `GetTickCount64`; the boot time is now less the tick count; local
/// time is the user's time zone with its daylight rules for that date
/// (`SystemTimeToTzSpecificLocalTime`); dates, times and separators are the user's locale
/// settings (`GetDateFormatEx`, `GetTimeFormatEx`, `GetLocaleInfoEx`).
class WindowsClock : public Clock {
 public:
  std::uint64_t currentFileTime() override;
  std::uint64_t tickCount() override;
  std::uint64_t bootTime() override;
  std::optional<CalendarTime> toLocalTime(std::uint64_t fileTime) override;
  std::string formatShortDate(const CalendarTime& time) override;
  std::string formatLongTime(const CalendarTime& time) override;
  std::string decimalSeparator() override;
  std::string thousandsSeparator() override;
};

}  // namespace platform::windows
