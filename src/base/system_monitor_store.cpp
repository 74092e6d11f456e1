// SPDX-License-Identifier: MIT
#include "base/system_monitor_store.h"

#include <exception>

#include "base/text_utils.h"

namespace base {

bool namesTool(std::string value, const std::string& executable) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return equalsNoCase(value, executable);
}

bool storedReplacementNamesTool(platform::Registry& store, const std::string& executable) {
  try {
    auto key = store.openKey(platform::Hive::LocalMachine, kReplacementKey, true);
    if (!key) return false;
    return namesTool(key->readString(kReplacementValue).value_or(std::string()), executable);
  } catch (const std::exception&) {
    // A store that cannot be read names no replacement; the check mark starts off.
    return false;
  }
}

platform::DesktopResult storeReplacement(platform::Registry& store, const std::string& executable,
                                         bool replace) {
  try {
    auto key = store.openKey(platform::Hive::LocalMachine, kReplacementKey, true);
    if (!key) return platform::DesktopResult::success();
    if (replace) {
      key->writeString(kReplacementValue, "\"" + executable + "\"");
    } else {
      key->deleteValue(kReplacementValue);
    }
  } catch (const std::exception& error) {
    return platform::DesktopResult::failure(error.what());
  }
  return platform::DesktopResult::success();
}

}  // namespace base
