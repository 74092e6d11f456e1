// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "platform/desktop.h"
#include "platform/registry.h"

namespace base {

/// A string value of the machine's hive that names a program, in double quotes, for a system
/// that starts the program it names (Windows starts the "Debugger" of a program's image file
/// execution options in the program's place). The backend that keeps such a value says where.
struct StoredProgramPlace {
  const char* keyPath;
  const char* valueName;
};

/// Whether a stored value names the tool: equal to `executable` once one pair of enclosing
/// double quotes is removed, ignoring the case of the letters A to Z.
bool namesTool(std::string value, const std::string& executable);

/// Whether the value at `place` in `store` names the tool at `executable`; false when the
/// machine's hive cannot be opened or read, or holds no such value.
bool storedProgramNamesTool(platform::Registry& store, const StoredProgramPlace& place,
                            const std::string& executable);

/// Stores the tool at `executable`, quoted, at `place`, or deletes the value. A machine hive that
/// cannot be opened changes nothing and is no failure; an error of the store is one, with its
/// text.
platform::DesktopResult storeProgram(platform::Registry& store, const StoredProgramPlace& place,
                                     const std::string& executable, bool keep);

}  // namespace base
