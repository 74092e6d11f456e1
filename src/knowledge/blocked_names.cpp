// SPDX-License-Identifier: MIT
#include "knowledge/blocked_names.h"

namespace knowledge {

void loadBlockedNames(SharedNameLists& lists, platform::Registry& registry) {
  auto key = registry.openKey(platform::Hive::CurrentUser, kBlockedKey, true);
  if (!key) return;
  lists.BlockedNames = key->valueNames();
}

void writeBlockedNames(const SharedNameLists& lists, platform::Registry& registry) {
  auto key = registry.openKey(platform::Hive::CurrentUser, kBlockedKey, true);
  if (!key) return;
  for (const std::string& name : lists.BlockedNames) key->writeString(name, "1");
}

}  // namespace knowledge
