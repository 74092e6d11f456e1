// SPDX-License-Identifier: MIT
#include "ui/contrast.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

double linear(double component) {
  return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

// `from` moved by `share` (0 to 1) of the way to `to`, in sRGB components.
QColor mixed(const QColor& from, const QColor& to, double share) {
  const auto part = [share](int a, int b) {
    return static_cast<int>(std::lround(a + (b - a) * share));
  };
  return QColor(part(from.red(), to.red()), part(from.green(), to.green()),
                part(from.blue(), to.blue()));
}

}  // namespace

double relativeLuminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor withContrast(const QColor& colour, const QColor& background, double ratio) {
  const QColor opaque = colour.toRgb();
  if (contrastRatio(opaque, background) >= ratio) return opaque;
  // The smallest step towards black or white that reaches the ratio; with 64 steps a step is
  // at most 4 units of a component.
  constexpr int kSteps = 64;
  for (int step = 1; step <= kSteps; ++step) {
    const double share = static_cast<double>(step) / kSteps;
    for (const QColor& end : {QColor(Qt::black), QColor(Qt::white)}) {
      const QColor candidate = mixed(opaque, end, share);
      if (contrastRatio(candidate, background) >= ratio) return candidate;
    }
  }
  // Neither black nor white reaches it (a ratio above what any colour has on this background):
  // the one that comes closest.
  return contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background)
             ? QColor(Qt::black)
             : QColor(Qt::white);
}

}  // namespace ui
