// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include "platform/window_source.h"

namespace platform::windows {

/// The top-level windows of the desktop of the calling thread, by `EnumWindows`: each with the
/// process that created it (`GetWindowThreadProcessId`), whether it is visible
/// (`IsWindowVisible`: shown, or minimised, which Windows also counts as visible) and its title
/// (`GetWindowTextW`, which reads another process's title without asking that process, so that
/// a hung program does not hold up the list).
///
/// Thread: the user-interface thread, as the contract says. A title of a window of this process
/// is asked of the window itself, so the thread that created the tool's windows must call.
class WindowsWindowSource final : public WindowSource {
 public:
  std::vector<TopLevelWindow> topLevelWindows() override;
  /// `HWND_TOPMOST` is the system's own: always.
  bool keepsWindowsAbove() override { return true; }
};

}  // namespace platform::windows
