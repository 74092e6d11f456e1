// SPDX-License-Identifier: MIT
#include "platform/posix/session_window_source.h"

#include <cstdlib>
#include <iterator>
#include <utility>

#include "platform/posix/hyprland_window_source.h"
#include "platform/posix/sway_window_source.h"
#include "platform/posix/x11_window_source.h"

namespace platform::posix {

namespace {

// An unset variable and an empty one both give an empty string, which the choice of interface
// treats as absent. The value is copied because a later change of the environment may invalidate
// getenv's pointer.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

WindowSession WindowSession::current() {
  // The values fill the struct by position, so their order must match the order of its members.
  return {variable("SWAYSOCK"), variable("HYPRLAND_INSTANCE_SIGNATURE"),
          variable("XDG_RUNTIME_DIR"), variable("DISPLAY")};
}

// Sway is tested first, so it wins when the variables of both compositors are set. For Hyprland
// the test is whether a socket path results, the same path that `forSession` hands to the source.
WindowInterface chooseWindowInterface(const WindowSession& session) {
  if (!session.swaySocket.empty()) return WindowInterface::Sway;
  if (!HyprlandWindowSource::socketPath(session.hyprlandSignature, session.runtimeDir).empty()) {
    return WindowInterface::Hyprland;
  }
  return WindowInterface::X11;
}

// `x11` must not be null: `topLevelWindows` uses it without a check, whatever the interface.
SessionWindowSource::SessionWindowSource(WindowInterface interface,
                                         std::unique_ptr<WindowSource> compositor,
                                         std::unique_ptr<WindowSource> x11)
    : interface_(interface), compositor_(std::move(compositor)), x11_(std::move(x11)) {}

std::unique_ptr<SessionWindowSource> SessionWindowSource::forSession(const WindowSession& session) {
  const WindowInterface interface = chooseWindowInterface(session);
  // Stays null for X11, which is how the methods below know that there is no compositor to ask.
  std::unique_ptr<WindowSource> compositor;
  if (interface == WindowInterface::Sway) {
    compositor = std::make_unique<SwayWindowSource>(session.swaySocket);
  } else if (interface == WindowInterface::Hyprland) {
    compositor = std::make_unique<HyprlandWindowSource>(
        HyprlandWindowSource::socketPath(session.hyprlandSignature, session.runtimeDir));
  }
  return std::make_unique<SessionWindowSource>(interface, std::move(compositor),
                                               std::make_unique<X11WindowSource>(session.display));
}

std::vector<TopLevelWindow> SessionWindowSource::topLevelWindows() {
  std::vector<TopLevelWindow> windows;
  if (compositor_) windows = compositor_->topLevelWindows();
  std::vector<TopLevelWindow> x = x11_->topLevelWindows();
  // The compositor's windows stay in front, and nothing is merged: a window that both sources
  // report appears twice.
  windows.insert(windows.end(), std::make_move_iterator(x.begin()),
                 std::make_move_iterator(x.end()));
  return windows;
}

bool SessionWindowSource::keepsWindowsAbove() {
  // Only one source is asked; a compositor's "false" is final and does not lead to a question to
  // X11.
  return compositor_ ? compositor_->keepsWindowsAbove() : x11_->keepsWindowsAbove();
}

}  // namespace platform::posix
