// SPDX-License-Identifier: MIT
#include "ui/process_list_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "sampling/columns.h"
#include "ui/contrast.h"
#include "ui/outside_text.h"
#include "ui/process_list_model.h"

namespace ui {
namespace {

// A rectangle the way the drawing rules count it: right and bottom edges are exclusive.
struct Edges {
  int left;
  int top;
  int right;
  int bottom;

  QRect rect() const { return QRect(left, top, right - left, bottom - top); }
  bool isEmpty() const { return right <= left || bottom <= top; }
};

// Rounds to the nearest integer, halves to the even neighbour (the default rounding mode).
int roundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// A rectangle with a one-pixel outline in `frame` and the inside in `fill`.
void framedRect(QPainter* painter, const Edges& e, QColor frame, QColor fill) {
  if (e.isEmpty()) return;
  painter->fillRect(e.rect(), frame);
  const Edges inside{e.left + 1, e.top + 1, e.right - 1, e.bottom - 1};
  if (!inside.isEmpty()) painter->fillRect(inside.rect(), fill);
}

using Colours = ProcessListDelegate::Colours;

void drawRatingBar(QPainter* painter, const Edges& r, int rating, const Colours& colours) {
  if (rating < 0) return;
  Edges bar{r.left, r.top + 3, r.right, r.bottom - 2};
  framedRect(painter, bar, colours.barFrame, colours.barRest);
  const std::int64_t product = static_cast<std::int64_t>(rating) * (bar.right - bar.left);
  bar.right = bar.left + roundHalfEven(static_cast<double>(product) / 100.0);
  // Above 100 the risk part runs past the bar; the cell's clip stops it.
  framedRect(painter, bar, colours.barFrame, colours.barRisk);
}

// The integrity marker: a small warning triangle with an exclamation mark, at the right of `r`.
constexpr int kMarkerWidth = 12;
constexpr QRgb kMarkerFill = qRgb(255, 196, 0);
// Dark enough that the thin, antialiased sign reads on the yellow.
constexpr QRgb kMarkerFrame = qRgb(112, 56, 0);

void drawIntegrityMarker(QPainter* painter, const Edges& r, const Colours& colours) {
  const int height = std::min(r.bottom - r.top - 3, kMarkerWidth - 1);
  if (height < 5) return;
  const double top = r.top + (r.bottom - r.top - height) / 2.0 + 0.5;
  const double left = r.right - kMarkerWidth + 0.5;
  const QPolygonF triangle{QPointF(left + kMarkerWidth / 2.0 - 0.5, top),
                           QPointF(left + kMarkerWidth - 1, top + height),
                           QPointF(left, top + height)};
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(QPen(colours.markerFrame, 1));
  painter->setBrush(colours.markerFill);
  painter->drawPolygon(triangle);
  const double middle = left + kMarkerWidth / 2.0 - 0.5;
  painter->drawLine(QPointF(middle, top + 3.5), QPointF(middle, top + height - 3.5));
  painter->drawPoint(QPointF(middle, top + height - 1.5));
  painter->restore();
}

void drawCpuGraph(QPainter* painter, const Edges& r, int cellLeft, int cellTop,
                  const QList<double>& history, const Colours& colours) {
  const int n = static_cast<int>(history.size());
  const int height = r.bottom - r.top;
  const QColor& line = colours.graphLine;
  const QColor& fill = colours.graphFill;
  // Values whose column lies left of the cell would be clipped away: skip them.
  for (int i = std::max(0, cellLeft - (r.right - n)); i < n; ++i) {
    const double v = history[i];
    if (!std::isfinite(v)) continue;
    const int x = r.right - n + i;
    // Far out-of-range values all land outside the cell; the clamp only keeps the int safe.
    const double exact = std::clamp((1.0 - v / 100.0) * height, -4.0, height + 4.0);
    const int y = cellTop + roundHalfEven(exact);
    painter->fillRect(QRect(x, y + 1, 1, 1), line);
    if (r.bottom > y + 2) painter->fillRect(QRect(x, y + 2, 1, r.bottom - (y + 2)), fill);
  }
}

// The text as it fits in `width` pixels: cut with "…" when it does not. A cell shows outside
// text (names, titles, paths) as it is: an "&" is drawn, never taken for a mnemonic.
QString fittedText(const QFontMetrics& metrics, const QString& text, int width) {
  return metrics.elidedText(text, Qt::ElideRight, width);
}

void drawCellText(QPainter* painter, const Edges& r, const QString& text, bool rightAligned) {
  if (text.isEmpty() || r.isEmpty()) return;
  const int flags =
      Qt::TextSingleLine | Qt::AlignVCenter | (rightAligned ? Qt::AlignRight : Qt::AlignLeft);
  QString shown = fittedText(painter->fontMetrics(), text, r.right - r.left);
  // Figures with units ("1,234 KB", "12 KB/s, 0 KB/s") keep their order in a window laid out
  // from right to left: isolated, they read from left to right as figures do in every script.
  if (rightAligned && painter->layoutDirection() == Qt::RightToLeft) {
    shown = QChar(0x2066) + shown + QChar(0x2069);
  }
  painter->drawText(r.rect(), flags, shown);
}

// The same edges seen in a mirror at the middle of `cell`: where a window laid out from right to
// left puts what the left-to-right one draws at `e`.
Edges mirrored(const Edges& e, const QRect& cell) {
  const int axis = cell.left() + cell.left() + cell.width();
  return Edges{axis - e.right, e.top, axis - e.left, e.bottom};
}

bool hasIcon(const QModelIndex& index) {
  return index.column() == sampling::kColumnName &&
         index.data(ProcessListModel::IconIndexRole).toInt() >= 0;
}

bool hasPauseMark(const QModelIndex& index) {
  return index.column() == sampling::kColumnName &&
         index.data(ProcessListModel::SuspendedRole).toBool();
}

// Where the content of a cell starts: after the row icon in the Name column.
int contentLeftOf(const QRect& cell, bool withIcon) {
  return withIcon ? cell.left() + ProcessListDelegate::kIconGap + ProcessListDelegate::kIconSize +
                        ProcessListDelegate::kIconGap
                  : cell.left();
}

// The rectangle a cell's text is drawn in: the content less the margins (after the row icon and
// the pause mark in the Name column), less its last pixel row.
Edges textEdges(const QRect& cell, bool withIcon, bool withPauseMark) {
  int contentLeft = contentLeftOf(cell, withIcon);
  if (withPauseMark) {
    contentLeft += ProcessListDelegate::kTextMargin + ProcessListDelegate::kPauseMarkWidth;
  }
  return Edges{contentLeft + ProcessListDelegate::kTextMargin, cell.top(),
               cell.left() + cell.width() - ProcessListDelegate::kTextMargin - 1,
               cell.top() + cell.height() - 1};
}

// The mark of a suspended process before its name: two upright bars, as a pause button shows
// them, in the pen's colour, from `left`.
void drawPauseMark(QPainter* painter, int left, int cellTop, int cellHeight) {
  using D = ProcessListDelegate;
  const int top = cellTop + (cellHeight - D::kPauseMarkHeight) / 2;
  const QColor colour = painter->pen().color();
  painter->fillRect(QRect(left, top, D::kPauseBarWidth, D::kPauseMarkHeight), colour);
  painter->fillRect(QRect(left + D::kPauseBarWidth + D::kPauseBarGap, top, D::kPauseBarWidth,
                          D::kPauseMarkHeight),
                    colour);
}

}  // namespace

ProcessListDelegate::Colours ProcessListDelegate::colours(const QPalette& palette, bool selected) {
  const QColor background = palette.color(selected ? QPalette::Highlight : QPalette::Base);
  const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::WindowText;
  const QColor text = palette.color(textRole);
  const QColor inactiveText = palette.color(QPalette::Disabled, textRole);
  // Every cell asks, with one of two palettes' colours nearly always: the last ones made of
  // each are kept (painting runs in the window's thread only, one cache per thread anyway).
  struct Made {
    bool valid = false;
    QColor background;
    QColor text;
    QColor inactiveText;
    Colours colours;
  };
  thread_local Made made[2];
  Made& last = made[selected ? 1 : 0];
  if (last.valid && last.background == background && last.text == text &&
      last.inactiveText == inactiveText) {
    return last.colours;
  }
  Colours c;
  c.background = background;
  c.text = withContrast(text, c.background, kTextContrast);
  c.inactiveText = withContrast(inactiveText, c.background, kTextContrast);
  c.barFrame = withContrast(QColor(kBarFrame), c.background, kGraphicContrast);
  c.barRest = QColor(kBarRest);
  c.barRisk = QColor(kBarRisk);
  c.graphLine = withContrast(QColor(kGraphLine), c.background, kGraphicContrast);
  c.graphFill = withContrast(QColor(kBarFrame), c.text, kTextContrast);
  c.markerFill = QColor(kMarkerFill);
  c.markerFrame = QColor(kMarkerFrame);
  last = Made{true, background, text, inactiveText, c};
  return c;
}

ProcessListDelegate::ProcessListDelegate(IconLookup iconOf, QObject* parent)
    : QStyledItemDelegate(parent), iconOf_(std::move(iconOf)) {}

void ProcessListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QStyleOptionViewItem panel = option;
  initStyleOption(&panel, index);
  panel.text.clear();
  panel.icon = QIcon();
  panel.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
  panel.state &= ~QStyle::State_HasFocus;
  // The whole cell carries the selection colour, light blue while the list has the focus.
  panel.showDecorationSelected = true;
  if (option.widget && !option.widget->hasFocus()) panel.state &= ~QStyle::State_Active;
  const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, option.widget);

  const QRect cell = option.rect;
  const int column = index.column();
  painter->save();
  painter->setClipRect(cell, Qt::IntersectClip);
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setFont(option.font);
  // A row whose process does nothing (stopped, a zombie) is greyed, as disabled text is.
  const bool inactive = index.data(ProcessListModel::InactiveRole).toBool();
  // The colour group the style drew the panel in: inactive while the list lacks the focus.
  QPalette palette = option.palette;
  palette.setCurrentColorGroup((panel.state & QStyle::State_Active) != 0 ? QPalette::Active
                                                                         : QPalette::Inactive);
  const Colours colours =
      ProcessListDelegate::colours(palette, (panel.state & QStyle::State_Selected) != 0);
  painter->setPen(inactive ? colours.inactiveText : colours.text);
  painter->setBackgroundMode(Qt::TransparentMode);

  const bool withIcon = hasIcon(index);
  if (withIcon && iconOf_) {
    const QRect iconRect = QStyle::visualRect(
        option.direction, cell,
        QRect(cell.left() + kIconGap, cell.top() + (cell.height() - kIconSize) / 2, kIconSize,
              kIconSize));
    const QIcon icon = iconOf_(index.data(ProcessListModel::IconIndexRole).toInt());
    if (!icon.isNull()) icon.paint(painter, iconRect);
  }
  const bool withPauseMark = hasPauseMark(index);
  const bool rightToLeft = option.direction == Qt::RightToLeft;
  if (withPauseMark) {
    const int left = contentLeftOf(cell, withIcon) + kTextMargin;
    const Edges mark{left, cell.top(), left + kPauseMarkWidth, cell.top()};
    drawPauseMark(painter, rightToLeft ? mirrored(mark, cell).left : left, cell.top(),
                  cell.height());
  }
  const Edges ltr = textEdges(cell, withIcon, withPauseMark);
  const Edges r = rightToLeft ? mirrored(ltr, cell) : ltr;

  switch (column) {
    case sampling::kColumnRating: {
      // A flagged process: the bar makes room for the integrity marker after it.
      const bool flagged = index.data(ProcessListModel::IntegrityRole).toUInt() != 0;
      const Edges bar{r.left, r.top, flagged ? r.right - kMarkerWidth - 2 : r.right, r.bottom};
      drawRatingBar(painter, bar, index.data(ProcessListModel::RatingRole).toInt(), colours);
      if (flagged) drawIntegrityMarker(painter, r, colours);
      break;
    }
    case sampling::kColumnCpu:
      drawCpuGraph(painter, r, cell.left(), cell.top(),
                   index.data(ProcessListModel::HistoryRole).value<QList<double>>(), colours);
      drawCellText(painter, r, index.data(Qt::DisplayRole).toString(), true);
      break;
    case sampling::kColumnThreads:
    case sampling::kColumnCpuTime:
    case sampling::kColumnMemUsage:
    case sampling::kColumnPid:
    case sampling::kColumnDiskIo:
      drawCellText(painter, r, index.data(Qt::DisplayRole).toString(), true);
      break;
    default:
      drawCellText(painter, r, index.data(Qt::DisplayRole).toString(), false);
      break;
  }
  painter->restore();
}

QSize ProcessListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  // Asked for the row height (uniform) and when a column is fitted to its contents.
  const QFontMetrics metrics(option.font);
  int width = 2 * kTextMargin + 1;
  if (index.column() == sampling::kColumnRating) {
    width = 60;
  } else {
    const QString text = index.data(Qt::DisplayRole).toString();
    // One pixel more than the text, so that the widest text is never cut by rounding.
    if (!text.isEmpty()) width += metrics.horizontalAdvance(text) + 1;
  }
  if (hasIcon(index)) width += kIconSize + 2 * kIconGap;
  if (hasPauseMark(index)) width += kPauseMarkWidth + kTextMargin;
  return QSize(width, std::max({kRowHeight, metrics.height() + 4, kIconSize + 2}));
}

QString ProcessListDelegate::cutText(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  if (index.column() == sampling::kColumnRating) return {};
  const QString text = index.data(Qt::DisplayRole).toString();
  const Edges r = textEdges(option.rect, hasIcon(index), hasPauseMark(index));
  if (text.isEmpty()) return {};
  const QString shown = fittedText(QFontMetrics(option.font), text, r.right - r.left);
  return shown == text ? QString() : text;
}

bool ProcessListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event == nullptr || event->type() != QEvent::ToolTip || !view) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  // The CPU cell's tooltip is the model's (what the share comes to in processors), whether or
  // not its figure fits; other cells show their whole text when it is cut.
  const QString whole = index.column() == sampling::kColumnCpu
                            ? index.data(Qt::ToolTipRole).toString()
                            : cutText(option, index);
  if (whole.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
    return false;
  }
  QToolTip::showText(event->globalPos(), plainToolTip(whole), view->viewport(), option.rect);
  return true;
}

}  // namespace ui
