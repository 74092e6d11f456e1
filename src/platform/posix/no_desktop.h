// SPDX-License-Identifier: MIT
#pragma once

#include "platform/desktop.h"
#include "platform/window_source.h"

namespace platform::posix {

/// The desktop of a face that runs without one (the headless exporter, a system service): no
/// windows, and every request refused with the reason, so that nothing it is asked happens in
/// silence. Callbacks run before the call returns.
class NoDesktop final : public Desktop {
 public:
  void prepareSession() override {}
  void restart(DesktopCallback done) override;
  void shutDown(DesktopCallback done) override;
  DesktopResult open(const std::string& address) override;
  void showProperties(const std::string& path, DesktopCallback done) override;
  DesktopResult startProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingFolder) override;
  SystemMonitorSupport canBecomeSystemMonitor() override { return {}; }
  bool isSystemMonitor(const std::string&) override { return false; }
  DesktopResult becomeSystemMonitor(const std::string& executable, bool become) override;
  std::string aboutLibraryFileName() const override { return {}; }
  AboutResult showAbout(const std::string& toolFolder, void* owner,
                        const std::string& title) override;
};

/// The windows of a face without a display: none.
class NoWindows final : public WindowSource {
 public:
  std::vector<TopLevelWindow> topLevelWindows() override { return {}; }
  bool keepsWindowsAbove() override { return false; }
};

}  // namespace platform::posix
