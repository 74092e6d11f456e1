// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_source.h"

namespace platform::posix {

/// The top-level windows of an X display, read through xcb.
///
/// The display is the constructor's (default: `$DISPLAY` at construction). The connection is
/// opened on the first call, not before, so a program that never asks pays nothing. An empty
/// display name, or a display that cannot be reached, gives no windows; the next attempt to
/// connect waits `retryInterval`, so an absent X server (a Wayland session without X, a
/// headless machine) costs a failed connect at most once per interval rather than once per call.
/// A connection that breaks (the server went away) is dropped and retried the same way.
///
/// The windows are the window manager's `_NET_CLIENT_LIST` of the default screen's root when a
/// window manager publishes one, else the root's children, bottom to top. Per window: the
/// process from `_NET_WM_PID`, else the local process of the client that made the window as the
/// server knows it (the X-Resource extension 1.2, `XResQueryClientIds`, as window managers ask;
/// 0 for a remote client or a server without the extension), visible when its map state is viewable
/// or the window manager minimised it (ICCCM `WM_STATE` iconic, or `_NET_WM_STATE_HIDDEN`), the
/// title from `_NET_WM_NAME` (UTF-8), else `WM_NAME` (Latin-1 STRING converted to UTF-8;
/// COMPOUND_TEXT only when it holds no escape sequences, since then it is Latin-1 too), cut at the
/// first NUL and to at most 253 bytes at a character boundary. All questions of one call are sent
/// before the first answer is read, so the call costs two round trips however many windows there
/// are.
///
/// Thread: one thread at a time (the user-interface thread).
class X11WindowSource final : public WindowSource {
 public:
  explicit X11WindowSource(std::optional<std::string> display = std::nullopt,
                           std::chrono::milliseconds retryInterval = std::chrono::seconds(10));
  ~X11WindowSource() override;
  X11WindowSource(const X11WindowSource&) = delete;
  X11WindowSource& operator=(const X11WindowSource&) = delete;

  std::vector<TopLevelWindow> topLevelWindows() override;
  /// Asks the window manager's `_NET_SUPPORTED` once per connection; false without a window
  /// manager that publishes it, or without a display.
  bool keepsWindowsAbove() override;

 private:
  struct Connection;

  /// The open connection, opening it when it is due; nullptr while there is none.
  Connection* connection();

  std::string display_;
  std::chrono::milliseconds retryInterval_;
  std::optional<std::chrono::steady_clock::time_point> lastAttempt_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace platform::posix
