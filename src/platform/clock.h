// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

/// A moment as a calendar date and time of the local time zone.
struct CalendarTime {
  int year = 0;
  int month = 0;  ///< 1 to 12
  int day = 0;    ///< 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

/// The system's clock and the user's formats of dates, times and numbers.
///
/// File times are UTC in 100-nanosecond units since 1601-01-01, the unit of process creation
/// times (`ProcessSource`), whatever the platform counts in.
///
/// Thread: every member may be called from any thread, in any order. Values are read when
/// asked, not cached: a change of the user's locale or time zone shows in the next answer.
///
/// Failure: nothing throws. A time that cannot be read or converted is 0 or `std::nullopt`, as
/// each member says.
class Clock {
 public:
  virtual ~Clock() = default;

  /// Now, as a file time.
  virtual std::uint64_t currentFileTime() = 0;

  /// Milliseconds since the system started; steady (a change of the wall clock does not move
  /// it).
  virtual std::uint64_t tickCount() = 0;

  /// When the system started, as a file time; 0 when unknown.
  virtual std::uint64_t bootTime() = 0;

  /// A file time as a calendar time of the local time zone; `std::nullopt` when it cannot be
  /// converted (out of the system's range).
  virtual std::optional<CalendarTime> toLocalTime(std::uint64_t fileTime) = 0;

  /// A date in the user's short date format, a time in the user's long time format; empty when
  /// the system cannot format it.
  virtual std::string formatShortDate(const CalendarTime& time) = 0;
  virtual std::string formatLongTime(const CalendarTime& time) = 0;

  /// The user's decimal separator; "." when the system names none.
  virtual std::string decimalSeparator() = 0;
  /// The user's separator between groups of three digits; empty when the user's numbers have
  /// none.
  virtual std::string thousandsSeparator() = 0;
};

}  // namespace platform
