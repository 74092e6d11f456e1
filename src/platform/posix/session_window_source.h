// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/window_source.h"

namespace platform::posix {

/// What a desktop session offers for asking about its windows, as its environment says.
struct WindowSession {
  std::string swaySocket;         ///< `SWAYSOCK`: sway's IPC socket
  std::string hyprlandSignature;  ///< `HYPRLAND_INSTANCE_SIGNATURE`
  std::string runtimeDir;         ///< `XDG_RUNTIME_DIR`
  std::string display;            ///< `DISPLAY`: the X server, or the session's Xwayland

  /// The values of this process's environment now.
  static WindowSession current();
};

/// Which interface the windows are asked of.
enum class WindowInterface {
  X11,       ///< the X server's window manager only
  Sway,      ///< sway's IPC (with the X windows of its Xwayland)
  Hyprland,  ///< Hyprland's request socket (with the X windows of its Xwayland)
};

/// The interface of `session`: sway's where `SWAYSOCK` names its socket, Hyprland's where an
/// instance signature is given, else X11. GNOME Shell, KDE Plasma and other Wayland compositors
/// offer ordinary programs no list of windows with their processes (GNOME Shell not at all,
/// KWin only to programs it trusts), so there only the X windows of their Xwayland are known.
WindowInterface chooseWindowInterface(const WindowSession& session);

/// The windows of the session the tool runs in: those of the compositor's interface that
/// `chooseWindowInterface` picks, followed by the X windows of `display` (an X session's, or
/// the Xwayland of a Wayland session's, which names the process of an X window that the
/// compositor knows without one). A compositor that does not answer leaves the X windows: the
/// list falls back to X11 on its own.
///
/// Thread: one thread at a time (the user-interface thread).
class SessionWindowSource final : public WindowSource {
 public:
  /// `compositor` may be null (X11 only).
  SessionWindowSource(WindowInterface interface, std::unique_ptr<WindowSource> compositor,
                      std::unique_ptr<WindowSource> x11);

  /// The source for `session`.
  static std::unique_ptr<SessionWindowSource> forSession(const WindowSession& session);

  WindowInterface interface() const { return interface_; }

  std::vector<TopLevelWindow> topLevelWindows() override;
  /// The compositor's answer where one was chosen (its X windows are its own too), else the X
  /// window manager's.
  bool keepsWindowsAbove() override;

 private:
  WindowInterface interface_;
  std::unique_ptr<WindowSource> compositor_;
  std::unique_ptr<WindowSource> x11_;
};

}  // namespace platform::posix
