// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace platform::fake {

/// Scripted `Clock`: the time stands still until a test moves it.
///
/// Defaults: 2024-01-01 00:00:00 UTC one hour after boot, local time equal to UTC, dates
/// "%Y-%m-%d", times "%H:%M:%S", decimal separator ".", thousands separator ",".
///
/// Thread: setters and facts may be called from any thread; one mutex guards the state.
class FakeClock : public Clock {
 public:
  FakeClock();

  // Scripting.
  void setCurrentFileTime(std::uint64_t fileTime);
  void setTickCount(std::uint64_t ms);
  void setBootTime(std::uint64_t fileTime);
  /// Moves the current file time and the tick count forward together.
  void advanceClock(std::uint64_t ms);
  /// Local time is UTC plus this many minutes (may be negative).
  void setUtcOffsetMinutes(int minutes);
  /// Makes `toLocalTime` fail (`std::nullopt`) for every time.
  void setLocalTimeFails(bool fails);
  /// strftime-like patterns: %Y %y %m %d %H %M %S %% are replaced, everything else is kept.
  void setShortDatePattern(const std::string& pattern);
  void setLongTimePattern(const std::string& pattern);
  void setDecimalSeparator(const std::string& separator);
  void setThousandsSeparator(const std::string& separator);

  // Clock.
  std::uint64_t currentFileTime() override;
  std::uint64_t tickCount() override;
  std::uint64_t bootTime() override;
  std::optional<CalendarTime> toLocalTime(std::uint64_t fileTime) override;
  std::string formatShortDate(const CalendarTime& time) override;
  std::string formatLongTime(const CalendarTime& time) override;
  std::string decimalSeparator() override;
  std::string thousandsSeparator() override;

 private:
  mutable std::mutex mutex_;
  std::uint64_t fileTime_ = 0;
  std::uint64_t tickCount_ = 0;
  std::uint64_t bootTime_ = 0;
  int utcOffsetMinutes_ = 0;
  bool localTimeFails_ = false;
  std::string shortDatePattern_ = "%Y-%m-%d";
  std::string longTimePattern_ = "%H:%M:%S";
  std::string decimalSeparator_ = ".";
  std::string thousandsSeparator_ = ",";
};

}  // namespace platform::fake
