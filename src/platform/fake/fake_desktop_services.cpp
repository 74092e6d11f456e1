// SPDX-License-Identifier: MIT
#include "platform/fake/fake_desktop_services.h"

#include <exception>

#include "base/stored_program.h"

namespace platform::fake {

namespace {

constexpr base::StoredProgramPlace kSystemMonitorPlace{kSystemMonitorKey, kSystemMonitorValue};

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
  return monitorStore_ != nullptr &&
         base::storedProgramNamesTool(*monitorStore_, kSystemMonitorPlace, executable);
}

DesktopResult FakeDesktopServices::becomeSystemMonitor(const std::string& executable, bool become) {
  calls_.push_back(become ? "becomeSystemMonitor" : "leaveSystemMonitor");
  if (monitorStore_ == nullptr) return DesktopResult::failure("not possible here");
  return base::storeProgram(*monitorStore_, kSystemMonitorPlace, executable, become);
}

AboutResult FakeDesktopServices::showAbout(const std::string& toolFolder, void* owner,
                                           const std::string& title) {
  calls_.push_back("about " + toolFolder + "|" + title);
  aboutOwner_ = owner;
  return aboutResult_;
}

}  // namespace platform::fake
