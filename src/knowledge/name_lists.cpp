// SPDX-License-Identifier: MIT
#include "knowledge/name_lists.h"

#include <algorithm>

#include "app/text_utils.h"

namespace knowledge {

// Entries must stay in lower case: `isCritical` folds only the name it is given, so an entry with
// a capital would never match.
const std::vector<std::string>& criticalNameList() {
  static const std::vector<std::string> names = {
      "[system process]", "system",      "smss.exe",     "csrss.exe",
      "winlogon.exe",     "svchost.exe", "services.exe", "lsass.exe",
  };
  return names;
}

SharedNameLists::SharedNameLists() : CriticalNames(criticalNameList()) {}

// Compares whole names: "LSASS.EXE" matches "lsass.exe", but a name with its folder in front does
// not.
bool isCritical(const SharedNameLists& lists, std::string_view exeName) {
  const std::string lower = app::asciiLower(exeName);
  return std::find(lists.CriticalNames.begin(), lists.CriticalNames.end(), lower) !=
         lists.CriticalNames.end();
}

}  // namespace knowledge
