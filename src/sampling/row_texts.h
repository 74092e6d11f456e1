// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace base {
struct Environment;
}  // namespace base

namespace sampling {

/// A creation time (UTC file time) as the Started column shows it: the local date in the user's
/// short date format, a blank, the time in the user's long time format (left out at exactly
/// midnight). A moment more than 3600 days before now (a zero time among them), or one that
/// cannot be converted, is replaced by the boot time. Any thread.
std::string startTimeText(platform::Clock& clock, std::uint64_t creationTime);

/// The boot time as the Started column shows it (for processes that cannot be opened).
std::string bootTimeText(platform::Clock& clock);

/// The caption of a base priority from the text catalogue: 4 Low, 6 Below Normal, 10 Above
/// Normal, 13 and 24 High, anything else Normal. Any thread.
std::string priorityCaption(std::int32_t priorityBase);
/// The same from the catalogue of `vars`.
std::string priorityCaption(const base::Environment& vars, std::int32_t priorityBase);

}  // namespace sampling
