// SPDX-License-Identifier: MIT
#include "platform/fake/fake_clock.h"

#include <cstdio>

namespace platform::fake {

namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;  // 100 ns units
constexpr std::int64_t kDaysFrom1601To1970 = 134'774;

std::string twoDigits(int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

std::string applyPattern(const std::string& pattern, const CalendarTime& t) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    const char directive = pattern[++i];
    switch (directive) {
      case 'Y': {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%04d", t.year);
        out += buffer;
        break;
      }
      case 'y':
        out += twoDigits(((t.year % 100) + 100) % 100);
        break;
      case 'm':
        out += twoDigits(t.month);
        break;
      case 'd':
        out += twoDigits(t.day);
        break;
      case 'H':
        out += twoDigits(t.hour);
        break;
      case 'M':
        out += twoDigits(t.minute);
        break;
      case 'S':
        out += twoDigits(t.second);
        break;
      case '%':
        out += '%';
        break;
      default:
        out += '%';
        out += directive;
    }
  }
  return out;
}

}  // namespace

FakeClock::FakeClock() {
  // 2024-01-01 00:00:00 UTC, one hour after boot.
  fileTime_ = (1'704'067'200ULL + static_cast<std::uint64_t>(kDaysFrom1601To1970) * 86'400ULL) *
              kTicksPerSecond;
  tickCount_ = 3'600'000;
  bootTime_ = fileTime_ - 3'600ULL * kTicksPerSecond;
}

void FakeClock::setCurrentFileTime(std::uint64_t fileTime) {
  std::lock_guard lock(mutex_);
  fileTime_ = fileTime;
}

void FakeClock::setTickCount(std::uint64_t ms) {
  std::lock_guard lock(mutex_);
  tickCount_ = ms;
}

void FakeClock::setBootTime(std::uint64_t fileTime) {
  std::lock_guard lock(mutex_);
  bootTime_ = fileTime;
}

void FakeClock::advanceClock(std::uint64_t ms) {
  std::lock_guard lock(mutex_);
  fileTime_ += ms * 10'000;
  tickCount_ += ms;
}

void FakeClock::setUtcOffsetMinutes(int minutes) {
  std::lock_guard lock(mutex_);
  utcOffsetMinutes_ = minutes;
}

void FakeClock::setLocalTimeFails(bool fails) {
  std::lock_guard lock(mutex_);
  localTimeFails_ = fails;
}

void FakeClock::setShortDatePattern(const std::string& pattern) {
  std::lock_guard lock(mutex_);
  shortDatePattern_ = pattern;
}

void FakeClock::setLongTimePattern(const std::string& pattern) {
  std::lock_guard lock(mutex_);
  longTimePattern_ = pattern;
}

void FakeClock::setDecimalSeparator(const std::string& separator) {
  std::lock_guard lock(mutex_);
  decimalSeparator_ = separator;
}

void FakeClock::setThousandsSeparator(const std::string& separator) {
  std::lock_guard lock(mutex_);
  thousandsSeparator_ = separator;
}

std::uint64_t FakeClock::currentFileTime() {
  std::lock_guard lock(mutex_);
  return fileTime_;
}

std::uint64_t FakeClock::tickCount() {
  std::lock_guard lock(mutex_);
  return tickCount_;
}

std::uint64_t FakeClock::bootTime() {
  std::lock_guard lock(mutex_);
  return bootTime_;
}

std::optional<CalendarTime> FakeClock::toLocalTime(std::uint64_t fileTime) {
  std::lock_guard lock(mutex_);
  if (localTimeFails_ || fileTime >= (1ULL << 63)) return std::nullopt;
  const std::int64_t local =
      static_cast<std::int64_t>(fileTime) + static_cast<std::int64_t>(utcOffsetMinutes_) * 60 *
                                                static_cast<std::int64_t>(kTicksPerSecond);
  if (local < 0) return std::nullopt;
  const std::int64_t ticksPerSecond = static_cast<std::int64_t>(kTicksPerSecond);
  const std::int64_t seconds = local / ticksPerSecond;
  const std::int64_t secondOfDay = seconds % 86'400;

  // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
  const std::int64_t z = seconds / 86'400 - kDaysFrom1601To1970 + 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  CalendarTime t;
  t.year = static_cast<int>(year);
  t.month = static_cast<int>(month);
  t.day = static_cast<int>(day);
  t.hour = static_cast<int>(secondOfDay / 3600);
  t.minute = static_cast<int>(secondOfDay / 60 % 60);
  t.second = static_cast<int>(secondOfDay % 60);
  t.millisecond = static_cast<int>(local % ticksPerSecond / 10'000);
  return t;
}

std::string FakeClock::formatShortDate(const CalendarTime& time) {
  std::lock_guard lock(mutex_);
  return applyPattern(shortDatePattern_, time);
}

std::string FakeClock::formatLongTime(const CalendarTime& time) {
  std::lock_guard lock(mutex_);
  return applyPattern(longTimePattern_, time);
}

std::string FakeClock::decimalSeparator() {
  std::lock_guard lock(mutex_);
  return decimalSeparator_;
}

std::string FakeClock::thousandsSeparator() {
  std::lock_guard lock(mutex_);
  return thousandsSeparator_;
}

}  // namespace platform::fake
