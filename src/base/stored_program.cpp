// SPDX-License-Identifier: MIT
#include "base/stored_program.h"

#include <exception>

#include "base/text_utils.h"

namespace base {

bool namesTool(std::string value, const std::string& executable) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return equalsNoCase(value, executable);
}

bool storedProgramNamesTool(platform::Registry& store, const StoredProgramPlace& place,
                            const std::string& executable) {
  try {
    auto key = store.openKey(platform::Hive::LocalMachine, place.keyPath, true);
    if (!key) return false;
    return namesTool(key->readString(place.valueName).value_or(std::string()), executable);
  } catch (const std::exception&) {
    // A store that cannot be read names no program; the check mark starts off.
    return false;
  }
}

platform::DesktopResult storeProgram(platform::Registry& store, const StoredProgramPlace& place,
                                     const std::string& executable, bool keep) {
  try {
    auto key = store.openKey(platform::Hive::LocalMachine, place.keyPath, true);
    if (!key) return platform::DesktopResult::success();
    if (keep) {
      key->writeString(place.valueName, "\"" + executable + "\"");
    } else {
      key->deleteValue(place.valueName);
    }
  } catch (const std::exception& error) {
    return platform::DesktopResult::failure(error.what());
  }
  return platform::DesktopResult::success();
}

}  // namespace base
