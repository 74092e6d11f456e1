// SPDX-License-Identifier: MIT
#include "platform/windows/windows_clock.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace platform::windows {

namespace {

SYSTEMTIME systemTimeOf(const CalendarTime& time) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(time.year);
  st.wMonth = static_cast<WORD>(time.month);
  st.wDay = static_cast<WORD>(time.day);
  st.wHour = static_cast<WORD>(time.hour);
  st.wMinute = static_cast<WORD>(time.minute);
  st.wSecond = static_cast<WORD>(time.second);
  st.wMilliseconds = static_cast<WORD>(time.millisecond);
  return st;
}

std::string localeText(LCTYPE type) {
  wchar_t buffer[16];
  const int got = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer, 16);
  return got > 1 ? toUtf8(std::wstring_view(buffer, static_cast<std::size_t>(got - 1))) : "";
}

}  // namespace

std::uint64_t WindowsClock::currentFileTime() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

std::uint64_t WindowsClock::tickCount() { return GetTickCount64(); }

std::uint64_t WindowsClock::bootTime() {
  const std::uint64_t now = currentFileTime();
  const std::uint64_t sinceBoot = tickCount() * 10'000;
  return sinceBoot < now ? now - sinceBoot : 0;
}

std::optional<CalendarTime> WindowsClock::toLocalTime(std::uint64_t fileTime) {
  if (fileTime >= (1ULL << 63)) return std::nullopt;
  FILETIME utc{static_cast<DWORD>(fileTime & 0xFFFFFFFFu), static_cast<DWORD>(fileTime >> 32)};
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  if (!FileTimeToSystemTime(&utc, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
    return std::nullopt;
  }
  return CalendarTime{local.wYear,   local.wMonth,  local.wDay,         local.wHour,
                      local.wMinute, local.wSecond, local.wMilliseconds};
}

std::string WindowsClock::formatShortDate(const CalendarTime& time) {
  const SYSTEMTIME st = systemTimeOf(time);
  wchar_t buffer[128];
  const int got =
      GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, 128, nullptr);
  return got > 1 ? toUtf8(std::wstring_view(buffer, static_cast<std::size_t>(got - 1))) : "";
}

std::string WindowsClock::formatLongTime(const CalendarTime& time) {
  const SYSTEMTIME st = systemTimeOf(time);
  wchar_t buffer[128];
  const int got = GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, buffer, 128);
  return got > 1 ? toUtf8(std::wstring_view(buffer, static_cast<std::size_t>(got - 1))) : "";
}

std::string WindowsClock::decimalSeparator() {
  const std::string separator = localeText(LOCALE_SDECIMAL);
  return separator.empty() ? "." : separator;
}

std::string WindowsClock::thousandsSeparator() {
  // A grouping of "0" groups nothing, whatever the separator says.
  if (localeText(LOCALE_SGROUPING) == "0") return {};
  return localeText(LOCALE_STHOUSAND);
}

}  // namespace platform::windows
