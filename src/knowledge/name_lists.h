// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace knowledge {

/// The name lists shared by the whole program, created at start before any window and released
/// at its end: the lines of the process database, the blocked executable names and the names
/// that are never ended.
///
/// Thread: `ProcessDatabase` is filled once before any worker starts and only read afterwards;
/// `BlockedNames` is read and changed on the user-interface thread only; `CriticalNames` never
/// changes.
struct SharedNameLists {
  std::vector<std::string> ProcessDatabase;
  std::vector<std::string> BlockedNames;
  const std::vector<std::string> CriticalNames;

  SharedNameLists();
};

/// The fixed critical names, lower case, in their order.
const std::vector<std::string>& criticalNameList();

/// Whether `exeName` is critical: its lower-cased form is one of the critical names. Whole names
/// only.
bool isCritical(const SharedNameLists& lists, std::string_view exeName);

}  // namespace knowledge
