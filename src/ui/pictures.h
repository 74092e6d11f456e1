// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ui {

/// The pictures of the commands that have one (toolbar, menus).
enum class CommandPictureId {
  Stop,        ///< red cross (End Process)
  Block,       ///< red prohibition sign (block list)
  Details,     ///< green and yellow puzzle pieces (details window)
  WebLookup,   ///< browser window with a globe (web lookup)
  Properties,  ///< text document (file properties)
  Help,        ///< blue question mark
};

/// The verdict badges of the info panel, numbered as the panel's five badge images.
inline constexpr int kBadgeSafe = 1;               ///< green check
inline constexpr int kBadgeProbablySafe = 2;       ///< blue check
inline constexpr int kBadgeUnknown = 3;            ///< grey question mark
inline constexpr int kBadgePossiblyDangerous = 4;  ///< orange cross
inline constexpr int kBadgeDangerous = 5;          ///< red cross

/// The resource path of every picture the tool ships, in no particular order: the SVG files, or
/// in a build with PNG pictures their renderings (<name>_<pixels>.png).
QStringList picturePaths();

QIcon commandPicture(CommandPictureId id);

/// Badge `badge` (1 to 5) rendered `size` pixels square, sharp on the screen's pixel ratio; a
/// null pixmap for any other number.
QPixmap badgePicture(int badge, int size);

/// The tool's own icon (window and desktop entry).
QIcon applicationIcon();

/// The picture of a program whose own icon is unknown.
QIcon genericExecutablePicture();

}  // namespace ui
