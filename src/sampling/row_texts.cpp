// SPDX-License-Identifier: MIT
#include "sampling/row_texts.h"
#include "base/text_ids.h"

#include "base/text_catalogue.h"

namespace sampling {

namespace {

// Turns a row's raw start time and base priority into the texts the list shows. A start time
// passes an age test and a conversion to local time; failing either falls back to the boot time,
// derived from the clock. A priority selects a catalogue id, which is then looked up.
constexpr std::uint64_t kFileTimeUnitsPerDay = 86400ull * 10000000ull;
constexpr std::uint64_t kOldestCreditedAge = 3600 * kFileTimeUnitsPerDay;

// Ticks are milliseconds and file times count 100 ns, hence the factor 10000: 5000 ticks make
// 50,000,000 units. An uptime exceeding the current time yields 0 instead of wrapping.
std::uint64_t bootFileTime(platform::Clock& clock) {
  const std::uint64_t now = clock.currentFileTime();
  const std::uint64_t sinceBoot = clock.tickCount() * 10000ull;
  return sinceBoot < now ? now - sinceBoot : 0;
}

std::string dateTimeText(platform::Clock& clock, const platform::CalendarTime& local) {
  std::string text = clock.formatShortDate(local);
  const bool midnight =
      local.hour == 0 && local.minute == 0 && local.second == 0 && local.millisecond == 0;
  if (!midnight) text += " " + clock.formatLongTime(local);
  return text;
}

}  // namespace

// Empty when the boot time cannot be converted either.
std::string bootTimeText(platform::Clock& clock) {
  const auto local = clock.toLocalTime(bootFileTime(clock));
  return local ? dateTimeText(clock, *local) : std::string();
}

std::string startTimeText(platform::Clock& clock, std::uint64_t creationTime) {
  const std::uint64_t now = clock.currentFileTime();
  // `now > creationTime` keeps the unsigned subtraction from wrapping, so a start time ahead of
  // the clock is not too old.
  const bool tooOld =
      creationTime == 0 || (now > creationTime && now - creationTime > kOldestCreditedAge);
  if (!tooOld) {
    if (const auto local = clock.toLocalTime(creationTime)) return dateTimeText(clock, *local);
  }
  return bootTimeText(clock);
}

namespace {

const char* priorityCaptionId(std::int32_t priorityBase) {
  switch (priorityBase) {
    case 4:
      return base::kTextPriorityLow;
    case 6:
      return base::kTextPriorityBelowNormal;
    case 10:
      return base::kTextPriorityAboveNormal;
    case 13:
    case 24:
      return base::kTextPriorityHigh;
    default:
      return base::kTextPriorityNormal;
  }
}

}  // namespace

std::string priorityCaption(std::int32_t priorityBase) {
  return base::lookupText(priorityCaptionId(priorityBase));
}

std::string priorityCaption(const base::Environment& vars, std::int32_t priorityBase) {
  return base::lookupText(vars, priorityCaptionId(priorityBase));
}

}  // namespace sampling
