// SPDX-License-Identifier: MIT
#include "platform/fake/fake_desktop_services.h"

#include <exception>

#include "base/text_utils.h"

namespace platform::fake {

namespace {

// The stored replacement names the tool: equal to `executable` once one pair of enclosing double
// quotes is removed, ignoring the case of the letters A to Z.
bool namesTool(std::string value, const std::string& executable) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return base::equalsNoCase(value, executable);
}

// Whether the replacement stored in `store` names the tool at `executable`; false when the
// machine's hive cannot be opened or read, or holds none.
bool storedReplacementNamesTool(Registry& store, const std::string& executable) {
  try {
    auto key = store.openKey(Hive::LocalMachine, kSystemMonitorKey, true);
    if (!key) return false;
    return namesTool(key->readString(kSystemMonitorValue).value_or(std::string()), executable);
  } catch (const std::exception&) {
    // A store that cannot be read names no replacement; the check mark starts off.
    return false;
  }
}

// Stores the tool at `executable`, quoted, as the replacement, or deletes the replacement. A
// machine hive that cannot be opened changes nothing and is no failure; an error of the store is
// one, with its text.
DesktopResult storeReplacement(Registry& store, const std::string& executable, bool replace) {
  try {
    auto key = store.openKey(Hive::LocalMachine, kSystemMonitorKey, true);
    if (!key) return DesktopResult::success();
    if (replace) {
      key->writeString(kSystemMonitorValue, "\"" + executable + "\"");
    } else {
      key->deleteValue(kSystemMonitorValue);
    }
  } catch (const std::exception& error) {
    return DesktopResult::failure(error.what());
  }
  return DesktopResult::success();
}

}  // namespace

void FakeDesktopServices::prepareSession() { calls_.push_back("prepareSession"); }

void FakeDesktopServices::restart(DesktopCallback done) {
  calls_.push_back("restart");
  if (done) done(sessionResult_);
}

void FakeDesktopServices::shutDown(DesktopCallback done) {
  calls_.push_back("shutDown");
  if (done) done(sessionResult_);
}

DesktopResult FakeDesktopServices::open(const std::string& address) {
  calls_.push_back("open " + address);
  return openResult_;
}

void FakeDesktopServices::showProperties(const std::string& path, DesktopCallback done) {
  calls_.push_back("properties " + path);
  if (done) done(propertiesResult_);
}

DesktopResult FakeDesktopServices::startProgram(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                const std::string& workingFolder) {
  std::string call = "start " + program;
  for (const std::string& argument : arguments) call += "|" + argument;
  calls_.push_back(call + "|@" + workingFolder);
  return startResult_;
}

SystemMonitorSupport FakeDesktopServices::canBecomeSystemMonitor() {
  if (monitorStore_ != nullptr) return {true, SystemMonitorRefusal::None};
  return {false, SystemMonitorRefusal::ChosenInKeyboardSettings};
}

bool FakeDesktopServices::isSystemMonitor(const std::string& executable) {
  return monitorStore_ != nullptr && storedReplacementNamesTool(*monitorStore_, executable);
}

DesktopResult FakeDesktopServices::becomeSystemMonitor(const std::string& executable, bool become) {
  calls_.push_back(become ? "becomeSystemMonitor" : "leaveSystemMonitor");
  if (monitorStore_ == nullptr) return DesktopResult::failure("not possible here");
  return storeReplacement(*monitorStore_, executable, become);
}

AboutResult FakeDesktopServices::showAbout(const std::string& toolFolder, void* owner,
                                           const std::string& title) {
  calls_.push_back("about " + toolFolder + "|" + title);
  aboutOwner_ = owner;
  return aboutResult_;
}

}  // namespace platform::fake
