// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

// Where the main window was when it last closed, and where it opens again: the value
// `kWindowPlacementValue` of the tool's key under the current user, "x,y,w,h,maximised" (the
// window's inside, without the frame that the window manager draws around it, on the virtual
// desktop; 1 or 0), written at close and read while the window is created. Inside geometry is
// stored and restored alike, so the frame's size never moves the window between runs.
namespace ui {

inline constexpr const char* kWindowPlacementValue = "WindowPlacement";

struct WindowPlacement {
  QRect geometry;  ///< the window's inside, without the frame
  bool maximised = false;

  bool operator==(const WindowPlacement&) const = default;
};

/// The stored text of a placement: "x,y,w,h,maximised".
QString windowPlacementText(const WindowPlacement& placement);

/// The placement a stored text gives; nothing for a text that is not five whole numbers
/// separated by commas with a width and a height above 0.
std::optional<WindowPlacement> windowPlacementFromText(const QString& text);

/// Where a window that wants `wanted` opens on screens whose available areas are `screens`,
/// `primary` the primary screen's: `wanted` itself when a piece of it at least 40 pixels wide
/// and high lies on one of the screens, else `wanted`'s size (cut to fit) centred on `primary`.
QRect placeOnScreens(const QRect& wanted, const QList<QRect>& screens, const QRect& primary);

}  // namespace ui
