// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace knowledge {

/// The name lists shared by the whole program, created at start before any window and released
/// at its end: the lines of the process database and the blocked executable names. Which
/// processes are never ended is no list of names: the backend recognises them
/// (`platform::ProcessSource::isCritical`).
///
/// Thread: `processDatabase` is filled once before any worker starts and only read afterwards;
/// `blockedNames` is read and changed on the user-interface thread only.
struct SharedNameLists {
  std::vector<std::string> processDatabase;
  std::vector<std::string> blockedNames;
};

}  // namespace knowledge
