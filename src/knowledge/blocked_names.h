// SPDX-License-Identifier: MIT
#pragma once

#include "knowledge/name_lists.h"
#include "platform/registry.h"

namespace knowledge {

/// The key of the blocked names: one string value per name, its data "1" (never read).
inline constexpr const char* kBlockedKey = "\\Software\\Morvane\\Quorvia\\TasksManager\\Blocked";

/// Replaces `BlockedNames` by the value names of the blocked key, in the store's order. A key that
/// cannot be opened leaves the list as it is (empty at start-up).
void loadBlockedNames(SharedNameLists& lists, platform::Registry& registry);

/// Writes `BlockedNames` as the blocked key's values, in list order, after the caller has deleted
/// the old key (the window's close does that together with its other settings). Names that differ
/// only in letter case, and duplicates, collapse into one value. A key that cannot be opened
/// writes nothing; a refused write throws `platform::RegistryError`.
void writeBlockedNames(const SharedNameLists& lists, platform::Registry& registry);

}  // namespace knowledge
