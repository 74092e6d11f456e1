// SPDX-License-Identifier: MIT
#include "sampling/duration_text.h"

#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdio>

namespace sampling {

namespace {

struct Unit {
  std::int64_t seconds;
  const char* singular;
  const char* plural;
};

// Largest first. A year counts 365.5 days and a month 31 days, so the worded texts are rough
// spans rather than calendar arithmetic.
constexpr std::array<Unit, 7> kUnits{{
    {3157920000, " Century, ", " Centuries, "},
    {31579200, " Year, ", " Years, "},
    {2678400, " Month, ", " Months, "},
    {604800, " Week, ", " Weeks, "},
    {86400, " Day, ", " Days, "},
    {3600, " Hour, ", " Hours, "},
    {60, " Minute, ", " Minutes, "},
}};

enum UnitIndex : std::size_t { kCentury, kYear, kMonth, kWeek, kDay, kHour, kMinute };

struct Decomposed {
  std::array<std::uint16_t, kUnits.size()> counts{};
  std::int64_t seconds = 0;  // what is left after the minutes
};

// Each count is kept in 16 bits and the remainder drops only what was kept, so an input past
// 65535 centuries carries the lost part down into the smaller units and the seconds. The
// subtraction wraps instead of overflowing for inputs near the ends of the 64-bit range.
Decomposed decompose(std::int64_t seconds) {
  Decomposed d;
  std::int64_t remainder = seconds;
  for (std::size_t i = 0; i < kUnits.size(); ++i) {
    const auto count = static_cast<std::uint16_t>(remainder / kUnits[i].seconds);
    d.counts[i] = count;
    remainder = static_cast<std::int64_t>(static_cast<std::uint64_t>(remainder) -
                                          static_cast<std::uint64_t>(count) *
                                              static_cast<std::uint64_t>(kUnits[i].seconds));
  }
  d.seconds = remainder;
  return d;
}

std::string worded(const Decomposed& d, std::size_t firstUnit, bool wholeSeconds) {
  std::string text;
  char buffer[64];
  for (std::size_t i = firstUnit; i < kUnits.size(); ++i) {
    const std::uint16_t count = d.counts[i];
    std::snprintf(buffer, sizeof buffer, "%u%s", static_cast<unsigned>(count),
                  count == 1 ? kUnits[i].singular : kUnits[i].plural);
    text += buffer;
  }
  const double value = static_cast<double>(d.seconds);
  std::snprintf(buffer, sizeof buffer, wholeSeconds ? "%.0f%s" : "%.2f%s", value,
                value == 1.0 ? " Second." : " Seconds.");
  text += buffer;
  return text;
}

}  // namespace

std::string durationText(std::int64_t seconds, bool wholeSeconds, bool longForm, bool clockForm) {
  const Decomposed d = decompose(seconds);
  char buffer[96];
  if (clockForm) {
    const unsigned hours = d.counts[kHour];
    const unsigned minutes = d.counts[kMinute];
    if (longForm) {
      const unsigned days = d.counts[kWeek] * 7u + d.counts[kDay];
      std::snprintf(buffer, sizeof buffer, "%2.2u.%2.2u.%2.2u %2.2u:%2.2u:%2.2" PRId64,
                    static_cast<unsigned>(d.counts[kYear]), static_cast<unsigned>(d.counts[kMonth]),
                    days, hours, minutes, d.seconds);
    } else {
      std::snprintf(buffer, sizeof buffer, "%2.2u:%2.2u:%2.2" PRId64, hours, minutes, d.seconds);
    }
    return buffer;
  }
  if (longForm) return worded(d, kCentury, wholeSeconds);
  std::size_t first = kCentury;
  while (first < kUnits.size() && d.counts[first] == 0) ++first;
  return worded(d, first, wholeSeconds);
}

std::string cpuTimeText(std::uint64_t seconds) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%2.2" PRIu64 ":%2.2" PRIu64 ":%2.2" PRIu64, seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  return buffer;
}

}  // namespace sampling
