// SPDX-License-Identifier: MIT
#include "ui/process_list_view.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "ui/contrast.h"
#include "ui/process_list_delegate.h"
#include "ui/process_list_model.h"
#include "ui/process_tree_model.h"

namespace ui {
namespace {

constexpr QRgb kSelectionLightBlue = qRgb(191, 219, 255);

}  // namespace

ProcessListView::ProcessListView(QWidget* parent) : QTreeView(parent) {
  setObjectName(QStringLiteral("processList"));
  setAccessibleName(QStringLiteral("Processes"));
  applyListColours();
  setRootIsDecorated(false);
  setIndentation(0);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(false);
  setAcceptDrops(false);
  // The frame opens the popup on the right button's release (`contextMenuRequestedAt`); a
  // context-menu event must not reach the window's own menu.
  setContextMenuPolicy(Qt::PreventContextMenu);

  // Sorting is the list's own (the header click rule), never Qt's; turning Qt's off also hides
  // the indicator and makes sections unclickable, so those come back afterwards.
  setSortingEnabled(false);
  QHeaderView* head = header();
  head->setSectionsClickable(true);
  head->setSortIndicatorShown(true);
  head->setSortIndicator(-1, Qt::AscendingOrder);
  head->setSectionsMovable(false);
  head->setStretchLastSection(false);
  head->setHighlightSections(false);
  head->setAttribute(Qt::WA_Hover, false);
  head->setSectionResizeMode(QHeaderView::Interactive);
  head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  head->setDefaultSectionSize(kDesignWidths[4]);
  connect(head, &QHeaderView::sectionClicked, this,
          [this](int section) { headerClicked(section, Qt::LeftButton); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
          &ProcessListView::visibleRowsMayHaveChanged);
}

void ProcessListView::setModel(QAbstractItemModel* model) {
  if (this->model()) disconnect(this->model(), nullptr, this, nullptr);
  layoutPending_ = true;
  QTreeView::setModel(model);
  if (!model) return;
  connect(model, &QAbstractItemModel::rowsRemoved, this, &ProcessListView::announceIfSelectionGone);
  connect(model, &QAbstractItemModel::modelReset, this, &ProcessListView::announceIfSelectionGone);
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(model, signal, this, &ProcessListView::applyRowFilters);
  }
  connect(model, &QAbstractItemModel::layoutChanged, this, [this] { layoutPending_ = true; });
  connect(model, &QAbstractItemModel::modelReset, this, [this] { layoutPending_ = true; });
  connect(model, &QAbstractItemModel::layoutChanged, this, &ProcessListView::applyRowFilters);
  // A tree tells of rows that went as a layout change.
  connect(model, &QAbstractItemModel::layoutChanged, this,
          &ProcessListView::announceIfSelectionGone);
  connect(model, &QAbstractItemModel::modelReset, this, &ProcessListView::applyRowFilters);
  // Values change once per pass, however many rows the pass announced.
  if (auto* list = qobject_cast<ProcessListModel*>(model)) {
    connect(list, &ProcessListModel::valuesChanged, this, &ProcessListView::applyRowFilters);
  } else if (auto* tree = qobject_cast<ProcessTreeModel*>(model)) {
    connect(tree, &ProcessTreeModel::valuesChanged, this, &ProcessListView::applyRowFilters);
  }
  for (int column = 0; column < static_cast<int>(kDesignWidths.size()); ++column) {
    // Never narrower than the caption with the sort arrow beside it, in the desktop's font.
    header()->resizeSection(column, std::max(kDesignWidths[static_cast<std::size_t>(column)],
                                             header()->sectionSizeHint(column)));
    setColumnHidden(column, !shown_[static_cast<std::size_t>(column)]);
  }
  if (ProcessListModel* list = listModel()) {
    for (int column = 0; column < sampling::kColumnCount; ++column) {
      list->setColumnShown(column, shown_[static_cast<std::size_t>(column)]);
    }
  }
  applyRowFilters();
}

void ProcessListView::fitColumnsToContents() {
  if (!model()) return;
  int total = kMinimumNameWidth + kFrameAllowance;
  for (int column = 1; column < static_cast<int>(kDesignWidths.size()); ++column) {
    const int contents = std::min(sizeHintForColumn(column), kMaximumFittedWidth);
    header()->resizeSection(column, std::max(header()->sectionSizeHint(column), contents));
    if (!isColumnHidden(column)) total += header()->sectionSize(column);
  }
  // Wider than the list: the long texts of paths and makers give way first (they are cut with
  // "…" and shown whole in their tooltips), each down to its caption, in proportion to what it
  // took beyond that; the figures and times stay whole.
  int excess = total - width();
  int room = 0;
  for (int column : kYieldingColumns) {
    if (!isColumnHidden(column)) {
      room += std::max(0, header()->sectionSize(column) - header()->sectionSizeHint(column));
    }
  }
  if (excess > 0 && room > 0) {
    excess = std::min(excess, room);
    for (int column : kYieldingColumns) {
      if (isColumnHidden(column)) continue;
      const int extra =
          std::max(0, header()->sectionSize(column) - header()->sectionSizeHint(column));
      const int give = static_cast<int>((static_cast<long long>(excess) * extra + room - 1) / room);
      header()->resizeSection(column, header()->sectionSize(column) - std::min(give, extra));
    }
  }
  fitNameColumn();
}

void ProcessListView::setColumnShown(int column, bool shown) {
  if (column < 0 || column >= static_cast<int>(shown_.size())) return;
  shown_[static_cast<std::size_t>(column)] = shown;
  setColumnHidden(column, !shown);
  if (ProcessListModel* list = listModel()) list->setColumnShown(column, shown);
}

ProcessListModel* ProcessListView::listModel() const {
  if (auto* list = qobject_cast<ProcessListModel*>(model())) return list;
  if (auto* tree = qobject_cast<ProcessTreeModel*>(model())) return tree->listModel();
  return nullptr;
}

void ProcessListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                  const QList<int>& roles) {
  // Screen readers hear of every change, as Qt tells them.
  if (QAccessible::isActive()) {
    QTreeView::dataChanged(topLeft, bottomRight, roles);
    return;
  }
  if (!isVisible() || !topLeft.isValid() || !bottomRight.isValid()) return;
  QWidget* port = viewport();
  // Before the rows are laid out again, and in the tree (whose rows stand elsewhere than their
  // flat rows), changes repaint the viewport, which paints the visible rows only.
  if (layoutPending_ || topLeft.parent().isValid() || !qobject_cast<ProcessListModel*>(model())) {
    port->update();
    return;
  }
  // In the flat list, view order is row order (hidden rows left out): the changed rows that show
  // are those between the first and the last row in the viewport.
  const QModelIndex firstShown = indexAt(QPoint(0, 0));
  if (!firstShown.isValid()) {
    port->update();  // rows do not fill the viewport from its top: not worth working out
    return;
  }
  const QModelIndex lastShown = indexAt(QPoint(0, port->height() - 1));
  const int first = std::max(topLeft.row(), firstShown.row());
  const int last =
      lastShown.isValid() ? std::min(bottomRight.row(), lastShown.row()) : bottomRight.row();
  if (first > last) return;
  QRect changed;
  for (int row : {first, last}) {
    const QRect rect = visualRect(model()->index(row, 0));
    if (rect.isValid()) changed = changed.united(rect);
  }
  if (!changed.isValid()) {
    port->update();
    return;
  }
  port->update(QRect(0, changed.top(), port->width(), changed.height()));
}

const sampling::ProcessRecord* ProcessListView::selectedRecord() const {
  if (!selectionModel()) return nullptr;
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  return selected.isEmpty() ? nullptr : recordOf(selected.first());
}

void ProcessListView::setRowFilter(const QString& key, RowFilter keep) {
  filters_[key] = std::move(keep);
  applyRowFilters();
}

void ProcessListView::clearRowFilter(const QString& key) {
  if (filters_.erase(key) > 0) applyRowFilters();
}

void ProcessListView::applyRowFilters() {
  QAbstractItemModel* shown = model();
  if (!shown || (filters_.empty() && !anyHidden_)) return;
  // Decided first, under the row lock, and applied after it: hiding the selected row tells the
  // window, which reads the record under that lock.
  struct Decision {
    QModelIndex parent;
    int row;
    bool show;
  };
  std::vector<Decision> decisions;
  int kept = 0;
  int total = 0;
  {
    std::optional<sampling::ProcessList::ReadView> locked;
    if (auto* list = qobject_cast<ProcessListModel*>(shown)) {
      locked.emplace(list->rows().read());
    } else if (auto* tree = qobject_cast<ProcessTreeModel*>(shown)) {
      locked.emplace(tree->rows().read());
    }
    // Returns whether anything under `parent` shows.
    const std::function<bool(const QModelIndex&)> decide = [&](const QModelIndex& parent) {
      bool any = false;
      const int count = shown->rowCount(parent);
      for (int row = 0; row < count; ++row) {
        const QModelIndex index = shown->index(row, 0, parent);
        const sampling::ProcessRecord* record = recordOf(index);
        bool keep = record != nullptr;
        for (const auto& [key, filter] : filters_) {
          if (!keep) break;
          keep = filter(*record);
        }
        ++total;
        if (keep) ++kept;
        const bool below = shown->hasChildren(index) && decide(index);
        decisions.push_back({parent, row, keep || below});
        any = any || keep || below;
      }
      return any;
    };
    decide(QModelIndex());
  }
  for (const Decision& decision : decisions) {
    if (isRowHidden(decision.row, decision.parent) == !decision.show) continue;
    layoutPending_ = true;
    setRowHidden(decision.row, decision.parent, !decision.show);
  }
  kept_ = kept;
  total_ = total;
  anyHidden_ = kept != total;
  if (selectionModel()) {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (!selected.isEmpty() && isRowHidden(selected.first().row(), selected.first().parent())) {
      selectionModel()->clear();
      announceIfSelectionGone();
    }
  }
  emit rowFiltersApplied();
}

void ProcessListView::headerClicked(int column, Qt::MouseButton button) {
  if (button != Qt::LeftButton || !model()) return;
  if (column != mainColumn_) sortColumn_ = -1;
  if (sortColumn_ < 0) {
    sortColumn_ = column;
    ascending_ = true;
  } else {
    ascending_ = !ascending_;
  }
  mainColumn_ = sortColumn_;
  const Qt::SortOrder order = ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder;
  // The header has flipped its own indicator already; ours is the one that counts.
  header()->setSortIndicator(sortColumn_, order);
  model()->sort(sortColumn_, order);
}

void ProcessListView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  fitNameColumn();
  viewport()->update();
  emit visibleRowsMayHaveChanged();
}

std::vector<const sampling::ProcessRecord*> ProcessListView::visibleRecords() const {
  std::vector<const sampling::ProcessRecord*> records;
  const int bottom = viewport()->height();
  for (QModelIndex index = indexAt(QPoint(1, 1));
       index.isValid() && visualRect(index).top() < bottom; index = indexBelow(index)) {
    if (const sampling::ProcessRecord* record = recordOf(index)) records.push_back(record);
  }
  return records;
}

void ProcessListView::fitNameColumn() {
  // The widths of columns 1 to 9 come off and a hidden column's width is added back, so only
  // the visible ones count (the header reports a hidden section as 0 wide).
  int width = this->width() - kFrameAllowance;
  for (int column = 1; column < static_cast<int>(kDesignWidths.size()); ++column) {
    if (!isColumnHidden(column)) width -= header()->sectionSize(column);
  }
  header()->resizeSection(0, std::max(width, kMinimumNameWidth));
}

void ProcessListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) {
    QTreeView::mousePressEvent(event);
    return;
  }
  // The row under the pointer is selected before the popup opens, so that its commands act on
  // it; rows that move afterwards take the selection with them. Over empty space nothing stays
  // selected, so that no command acts on a row the user did not point at.
  const QModelIndex index = indexAt(event->position().toPoint());
  if (selectionModel()) {
    if (index.isValid()) {
      selectionModel()->setCurrentIndex(
          index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
      selectionModel()->clear();
    }
  }
  event->accept();
}

void ProcessListView::keyPressEvent(QKeyEvent* event) {
  const bool menuKey = event->key() == Qt::Key_Menu ||
                       (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
  if (!menuKey) {
    QTreeView::keyPressEvent(event);
    return;
  }
  const QRect row = visualRect(currentIndex());
  const QPoint at = row.isValid() ? row.bottomLeft() : viewport()->rect().center();
  emit contextMenuRequestedAt(viewport()->mapToGlobal(at));
}

void ProcessListView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) {
    QTreeView::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  emit contextMenuRequestedAt(viewport()->mapToGlobal(event->position().toPoint()));
}

void ProcessListView::selectionChanged(const QItemSelection& selected,
                                       const QItemSelection& deselected) {
  QTreeView::selectionChanged(selected, deselected);
  announced_ = selectedRecord();
  emit selectedRecordChanged();
}

void ProcessListView::doItemsLayout() {
  QTreeView::doItemsLayout();
  layoutPending_ = false;
}

void ProcessListView::reset() {
  layoutPending_ = true;
  QTreeView::reset();
}

void ProcessListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  layoutPending_ = true;
  QTreeView::rowsInserted(parent, start, end);
}

void ProcessListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  layoutPending_ = true;
  // A row that goes takes the selection with it. Qt would select the next row instead when the
  // current one goes, and that would look like the user's choice.
  const QModelIndex current = currentIndex();
  if (current.isValid() && current.row() >= start && current.row() <= end && selectionModel()) {
    selectionModel()->clear();
  }
  QTreeView::rowsAboutToBeRemoved(parent, start, end);
}

void ProcessListView::announceIfSelectionGone() {
  // The selection model does not always report a selection that left with its row.
  const sampling::ProcessRecord* now = selectedRecord();
  if (now == announced_) return;
  announced_ = now;
  emit selectedRecordChanged();
}

// The list's colour settings; only the two selection colours show in a flat list without drag
// and drop, grid or hot tracking. The design's selection is light blue with the text staying
// window-text coloured, and, when the list lacks the focus, the button face; where the window
// text does not read on light blue (a dark palette), the palette's own selection colours stay.
void ProcessListView::applyListColours() {
  // From the palette the list inherits, not its own, which holds the colours set before.
  applyListColours(parentWidget() ? parentWidget()->palette() : QApplication::palette(this));
}

void ProcessListView::applyListColours(QPalette palette) {
  if (applyingColours_) return;
  applyingColours_ = true;
  const QColor buttonFace = palette.color(QPalette::Active, QPalette::Button);
  const QColor windowText = palette.color(QPalette::Active, QPalette::WindowText);
  if (contrastRatio(windowText, QColor(kSelectionLightBlue)) >= kTextContrast) {
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(kSelectionLightBlue));
    palette.setColor(QPalette::Active, QPalette::HighlightedText, windowText);
  }
  palette.setColor(QPalette::Inactive, QPalette::Highlight, buttonFace);
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText, windowText);
  setPalette(palette);
  applyingColours_ = false;
}

void ProcessListView::changeEvent(QEvent* event) {
  QTreeView::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
    applyListColours();
  }
}

bool ProcessListView::event(QEvent* event) {
  // A widget with colours of its own hears of the desktop's new palette only so, and before
  // its parent has taken it: the application's palette is the new one.
  if (event->type() == QEvent::ApplicationPaletteChange) {
    applyListColours(QApplication::palette(this));
  }
  return QTreeView::event(event);
}

}  // namespace ui
