// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

#include "monitor/monitor.h"

namespace headless {

/// The start of a face without a window, on the monitor's thread: the stored block list when
/// `withBlockedNames`, the process database, then the first population. As in the window, a
/// database that cannot be read leaves every row unrated and says why on standard error; what
/// the population could not do is reported by the monitor. Throws what reading the block list
/// throws.
void startHeadless(monitor::Monitor& monitor, bool withBlockedNames);

/// What the window shows after its first pass, worked out on the monitor's thread for `--list`:
/// the start (without the block list), then, `interval` later, the desktop's window titles and
/// one refresh pass (whose processor shares are those of the interval), then the integrity check
/// until every row has its final verdict, for at most `integrityBound` more. True when every
/// verdict is final; the rows left over say that their check is still running.
bool sampleFirstPass(monitor::Monitor& monitor, std::chrono::milliseconds interval,
                     std::chrono::milliseconds integrityBound);

}  // namespace headless
