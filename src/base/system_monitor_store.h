// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/desktop.h"
#include "platform/registry.h"

namespace base {

/// Where a system that reads its task manager from the settings store keeps the replacement,
/// under the machine's hive, as the string value `kReplacementValue`.
inline constexpr const char* kReplacementKey =
    "\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\taskmgr.exe";
inline constexpr const char* kReplacementValue = "Debugger";

/// Whether a stored replacement names the tool: equal to `executable` once one pair of enclosing
/// double quotes is removed, ignoring the case of the letters A to Z.
bool namesTool(std::string value, const std::string& executable);

/// Whether the replacement stored in `store` names the tool at `executable`; false when the
/// machine's hive cannot be opened or read, or holds none.
bool storedReplacementNamesTool(platform::Registry& store, const std::string& executable);

/// Stores the tool at `executable`, quoted, as the replacement, or deletes the replacement. A
/// machine hive that cannot be opened changes nothing and is no failure; an error of the store is
/// one, with its text.
platform::DesktopResult storeReplacement(platform::Registry& store, const std::string& executable,
                                         bool replace);

}  // namespace base
