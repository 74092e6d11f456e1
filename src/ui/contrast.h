// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>

namespace ui {

/// The least contrast of a text against its background, and of a drawing's parts (a bar's
/// outline, a graph's line) against theirs, as WCAG 2 asks for normal text and graphics.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kGraphicContrast = 3.0;

/// The relative luminance of `colour` (WCAG 2, from its sRGB components), 0 (black) to 1 (white).
double relativeLuminance(const QColor& colour);

/// The contrast ratio of two colours (WCAG 2): 1 for equal luminance up to 21 for black and white,
/// whichever is lighter.
double contrastRatio(const QColor& a, const QColor& b);

/// `colour` as it is when it contrasts with `background` by at least `ratio`; else the nearest
/// colour on its way to black or to white (whichever gets there first, opaque) that does. A
/// design's colour stays as it is on the backgrounds it was made for and only moves on others (a
/// dark theme's), keeping its hue as far as it can.
QColor withContrast(const QColor& colour, const QColor& background, double ratio);

}  // namespace ui
