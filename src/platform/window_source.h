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
/// Thread: the user-interface thread (the title timer, the window's commands). A backend without
/// a display (no X server, a Wayland session without X) has no windows: the list is empty, never
/// an error. The backend asks the desktop that the session offers (an X window manager, a
/// compositor's own interface) and says in its documentation which it asks.
class WindowSource {
 public:
  virtual ~WindowSource() = default;

  /// The top-level windows in the system's enumeration order (X11: the window manager's client
  /// list, else the root window's children, bottom to top; Windows: `EnumWindows`, top to
  /// bottom).
  virtual std::vector<TopLevelWindow> topLevelWindows() = 0;

  /// Whether the desktop keeps a window above the others when its program asks it to (the
  /// tool's Always on top): Windows always does; an X window manager when it announces that it
  /// does (EWMH `_NET_WM_STATE_ABOVE` in `_NET_SUPPORTED`); a Wayland compositor whose own
  /// interface has no such request (sway, Hyprland) does not, not even for its X windows. False
  /// without a desktop to ask. It may ask the desktop (one round trip); it does not change while
  /// the same desktop runs.
  virtual bool keepsWindowsAbove() = 0;
};

}  // namespace platform
