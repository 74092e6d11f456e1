// SPDX-License-Identifier: MIT
#pragma once

#include "knowledge/name_lists.h"
#include "platform/registry.h"

namespace knowledge {

/// The key of the blocked names: one string value per name, its data "1" (never read).
inline constexpr const char* kBlockedKey = "\\Software\\Morvane\\Quorvia\\TasksManager\\Blocked";
/// The same key as its parent and its name there.
inline constexpr const char* kBlockedParentKey = "\\Software\\Morvane\\Quorvia\\TasksManager";
inline constexpr const char* kBlockedSubKey = "Blocked";

/// Replaces `blockedNames` by the value names of the blocked key, in the store's order. A key that
/// is missing or cannot be opened leaves the list as it is (empty at start-up); nothing is
/// created.
void loadBlockedNames(SharedNameLists& lists, platform::Registry& registry);

/// Replaces the blocked key by one whose values are `blockedNames`, in list order, in one
/// transaction of the store: afterwards the stored list is the old one or the new one, never a
/// part. Names that differ only in letter case, and duplicates, collapse into one value. A refused
/// write throws `platform::RegistryError` (the old list kept), as does a name holding a NUL
/// character, and so does a key that cannot be made (a store that cannot be opened, a disk that
/// fills when the key is made again) unless there is nothing to lose: an empty list where none
/// was stored.
void writeBlockedNames(const SharedNameLists& lists, platform::Registry& registry);

}  // namespace knowledge
