// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/// A top-level window of the desktop.
struct TopLevelWindow {
  std::uint32_t processId = 0;  ///< the process that owns it; 0 when the window does not say
  bool visible = false;         ///< shown on the screen, or minimised by the window manager
  std::string title;            ///< UTF-8; empty when it has none or it cannot be read
};

/// The desktop's top-level windows.
///
/// Thread: the user-interface thread (the title timer). A backend without a display (no X
/// server, a Wayland session without X) has no windows: the list is empty, never an error.
class WindowSource {
 public:
  virtual ~WindowSource() = default;

  /// The top-level windows in the system's enumeration order (X11: the window manager's client
  /// list, else the root window's children, bottom to top; Windows: `EnumWindows`, top to
  /// bottom).
  virtual std::vector<TopLevelWindow> topLevelWindows() = 0;
};

}  // namespace platform
