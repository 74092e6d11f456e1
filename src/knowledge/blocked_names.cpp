// SPDX-License-Identifier: MIT
#include "knowledge/blocked_names.h"

namespace knowledge {

void loadBlockedNames(SharedNameLists& lists, platform::Registry& registry) {
  // Only read: a missing key is an empty list, created by the first save.
  auto key = registry.openKey(platform::Hive::CurrentUser, kBlockedKey, false);
  if (!key) return;
  lists.blockedNames = key->valueNames();
}

void writeBlockedNames(const SharedNameLists& lists, platform::Registry& registry) {
  // Deleting the key and writing the names in one transaction: a save that fails or is killed
  // half-way leaves the old list whole.
  registry.transaction(platform::Hive::CurrentUser, [&] {
    bool deleted = false;
    if (auto parent = registry.openKey(platform::Hive::CurrentUser, kBlockedParentKey, false)) {
      deleted = parent->deleteSubKey(kBlockedSubKey);
    }
    auto key = registry.openKey(platform::Hive::CurrentUser, kBlockedKey, true);
    if (!key) {
      // The key cannot be made (again): failing the save puts the old list back, and the caller
      // says what was not saved. Only an empty list where none was stored has nothing to lose.
      if (deleted || !lists.blockedNames.empty()) {
        throw platform::RegistryError("settings store: the block list key cannot be created");
      }
      return;
    }
    for (const std::string& name : lists.blockedNames) key->writeString(name, "1");
  });
}

}  // namespace knowledge
