// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>

namespace ui {

/// Paints the cells of the process list: the item panel (background and selection) through the
/// style, then the row icon, then the cell's own content in the list's font (the desktop's) in
/// window-text colour (highlighted-text on a selected row): plain texts, right-aligned numbers, the
/// rating bar and the processor graph under the CPU figure. A text that does not fit is cut with
/// "…", and its tooltip shows it whole. Values come through the roles of `ProcessListModel`;
/// nothing is cached between paints. A row whose process is stopped or a zombie (`InactiveRole`) is
/// drawn in the disabled text colour; the Name cell of a suspended one (`SuspendedRole`) shows a
/// pause mark, two bars, between the icon and the name.
///
/// Geometry, in a cell's pixels (right and bottom edges exclusive): the text rectangle R is the
/// content rectangle (in the Name column it starts after the row icon) less 4 pixels on the
/// left and 5 on the right, less its last pixel row. The rating bar spans R from 3 pixels below
/// its top to 2 above its bottom; the risk part covers round(rating * width / 100) pixels of it,
/// rounded half to even. The graph puts the newest history value in R's rightmost pixel column,
/// each older one a column further left, a line pixel at y + 1 with y = round((1 - v / 100) *
/// height of R) and the frame colour below it down to R's bottom.
///
/// Colours (`colours`): the design's, wherever they contrast enough with the row's background
/// (the list's base colour, or its highlight on a selected row), so that the drawings stay
/// readable under a dark palette too; a colour that does not is moved towards black or white
/// until it does (`withContrast`).
///
/// How the frame uses this: `new ProcessListDelegate(iconOf, view)` and
/// `view->setItemDelegate(...)`; `iconOf(index)` gives the small icon of an icon catalogue
/// index (asked only for indexes above 0).
class ProcessListDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using IconLookup = std::function<QIcon(std::int32_t iconIndex)>;

  static constexpr QRgb kBarFrame = qRgb(200, 200, 200);
  static constexpr QRgb kBarRest = qRgb(0, 255, 100);
  static constexpr QRgb kBarRisk = qRgb(247, 56, 9);
  static constexpr QRgb kGraphLine = qRgb(128, 128, 128);
  /// The least row height; a larger font makes rows higher.
  static constexpr int kRowHeight = 18;
  static constexpr int kIconSize = 16;
  /// Space before and after the row icon.
  static constexpr int kIconGap = 2;
  static constexpr int kTextMargin = 4;
  /// The pause mark before the name of a suspended process: two bars and the gap between them,
  /// and its whole width, a gap after the bars included.
  static constexpr int kPauseBarWidth = 2;
  static constexpr int kPauseBarGap = 2;
  static constexpr int kPauseMarkHeight = 8;
  static constexpr int kPauseMarkWidth = 2 * kPauseBarWidth + kPauseBarGap + 2;

  /// The colours a cell is painted in on `palette` (the list's, with the option's colour group).
  struct Colours {
    QColor background;    ///< Base, or Highlight on a selected row
    QColor text;          ///< WindowText (HighlightedText selected), kTextContrast on background
    QColor inactiveText;  ///< the Disabled group's, likewise: a stopped process's row
    QColor barFrame;      ///< kBarFrame, kGraphicContrast on the background
    QColor barRest;       ///< kBarRest, inside the frame
    QColor barRisk;       ///< kBarRisk, inside the frame
    QColor graphLine;     ///< kGraphLine, kGraphicContrast on the background
    QColor graphFill;     ///< kBarFrame under the CPU figure, kTextContrast with the text on it
    QColor markerFill;    ///< the integrity marker's triangle (design, whatever the background)
    QColor markerFrame;   ///< its outline and "!", which read on its fill
  };
  static Colours colours(const QPalette& palette, bool selected);

  explicit ProcessListDelegate(IconLookup iconOf, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  /// A tooltip over a cell whose text is cut shows the whole text.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  /// The whole text of a cell painted with `option` when it does not fit (and is drawn cut,
  /// with "…"); empty when it fits or the cell shows no text.
  QString cutText(const QStyleOptionViewItem& option, const QModelIndex& index) const;

 private:
  IconLookup iconOf_;
};

}  // namespace ui
