// SPDX-License-Identifier: MIT
#include "ui/window_placement.h"

#include <QStringList>

namespace ui {
namespace {

// The least piece of a window that must lie on a screen for the user to grab and move it.
constexpr int kLeastVisible = 40;

}  // namespace

QString windowPlacementText(const WindowPlacement& placement) {
  const QRect& g = placement.geometry;
  return QStringLiteral("%1,%2,%3,%4,%5")
      .arg(g.x())
      .arg(g.y())
      .arg(g.width())
      .arg(g.height())
      .arg(placement.maximised ? 1 : 0);
}

std::optional<WindowPlacement> windowPlacementFromText(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 5) return std::nullopt;
  int numbers[5] = {};
  for (int i = 0; i < 5; ++i) {
    bool ok = false;
    numbers[i] = parts[i].trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
  }
  if (numbers[2] <= 0 || numbers[3] <= 0) return std::nullopt;
  return WindowPlacement{QRect(numbers[0], numbers[1], numbers[2], numbers[3]), numbers[4] != 0};
}

QRect placeOnScreens(const QRect& wanted, const QList<QRect>& screens, const QRect& primary) {
  for (const QRect& screen : screens) {
    const QRect shown = wanted.intersected(screen);
    if (shown.width() >= kLeastVisible && shown.height() >= kLeastVisible) return wanted;
  }
  QRect placed(QPoint(0, 0), wanted.size().boundedTo(primary.size()));
  placed.moveCenter(primary.center());
  return placed;
}

}  // namespace ui
