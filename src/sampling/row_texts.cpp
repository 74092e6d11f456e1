// SPDX-License-Identifier: MIT
#include "sampling/row_texts.h"
#include "app/text_ids.h"

#include "app/text_catalogue.h"

namespace sampling {

namespace {

constexpr std::uint64_t kFileTimeUnitsPerDay = 86400ull * 10000000ull;
constexpr std::uint64_t kOldestCreditedAge = 3600 * kFileTimeUnitsPerDay;

std::uint64_t bootFileTime(platform::SystemFacts& system) {
  const std::uint64_t now = system.currentFileTime();
  const std::uint64_t sinceBoot = system.tickCount() * 10000ull;
  return sinceBoot < now ? now - sinceBoot : 0;
}

std::string dateTimeText(platform::SystemFacts& system, const platform::CalendarTime& local) {
  std::string text = system.formatShortDate(local);
  const bool midnight =
      local.hour == 0 && local.minute == 0 && local.second == 0 && local.millisecond == 0;
  if (!midnight) text += " " + system.formatLongTime(local);
  return text;
}

}  // namespace

std::string bootTimeText(platform::SystemFacts& system) {
  const auto local = system.toLocalTime(bootFileTime(system));
  return local ? dateTimeText(system, *local) : std::string();
}

std::string startTimeText(platform::SystemFacts& system, std::uint64_t creationTime) {
  const std::uint64_t now = system.currentFileTime();
  const bool tooOld =
      creationTime == 0 || (now > creationTime && now - creationTime > kOldestCreditedAge);
  if (!tooOld) {
    if (const auto local = system.toLocalTime(creationTime)) return dateTimeText(system, *local);
  }
  return bootTimeText(system);
}

namespace {

const char* priorityCaptionId(std::int32_t priorityBase) {
  switch (priorityBase) {
    case 4:
      return app::kTextPriorityLow;
    case 6:
      return app::kTextPriorityBelowNormal;
    case 10:
      return app::kTextPriorityAboveNormal;
    case 13:
    case 24:
      return app::kTextPriorityHigh;
    default:
      return app::kTextPriorityNormal;
  }
}

}  // namespace

std::string priorityCaption(std::int32_t priorityBase) {
  return app::lookupText(priorityCaptionId(priorityBase));
}

std::string priorityCaption(const app::Environment& vars, std::int32_t priorityBase) {
  return app::lookupText(vars, priorityCaptionId(priorityBase));
}

}  // namespace sampling
