// SPDX-License-Identifier: MIT
#include "ui/process_list_view.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "ui/contrast.h"
#include "ui/process_list_delegate.h"
#include "ui/process_list_model.h"
#include "ui/process_tree_model.h"

namespace ui {
namespace {

// How long rows announced during a pass may show before the filters see them, unless the pass
// ends first.
constexpr int kFilterDelayInPassMs = 250;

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
  head->setSectionsMovable(true);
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
  filterTimer_ = new QTimer(this);
  filterTimer_->setSingleShot(true);
  filterTimer_->setInterval(0);
  connect(filterTimer_, &QTimer::timeout, this, &ProcessListView::applyRowFilters);
}

void ProcessListView::setModel(QAbstractItemModel* model) {
  if (ProcessListModel* list = listModel()) disconnect(list, nullptr, this, nullptr);
  if (this->model()) disconnect(this->model(), nullptr, this, nullptr);
  layoutPending_ = true;
  QTreeView::setModel(model);
  if (!model) return;
  connect(model, &QAbstractItemModel::rowsRemoved, this, &ProcessListView::announceIfSelectionGone);
  // Rows that come, go or move are filtered once the change is over (a pass tells of many runs
  // of rows in one hand-over), and with the pass's values if it ends first.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(model, signal, this, &ProcessListView::scheduleRowFilters);
  }
  connect(model, &QAbstractItemModel::layoutChanged, this, [this] { layoutPending_ = true; });
  connect(model, &QAbstractItemModel::modelReset, this, [this] { layoutPending_ = true; });
  connect(model, &QAbstractItemModel::layoutChanged, this, &ProcessListView::scheduleRowFilters);
  // A tree, and the flat list when many rows go, tell of rows that went as a layout change.
  connect(model, &QAbstractItemModel::layoutChanged, this,
          &ProcessListView::announceIfSelectionGone);
  connect(model, &QAbstractItemModel::modelReset, this, &ProcessListView::scheduleRowFilters);
  // A reset (most rows went) forgets the selection; the row that stays keeps it.
  connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
          [this] { selectedBeforeReset_ = selectedRecord(); });
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    reselectAfterReset();
    announceIfSelectionGone();
  });
  if (ProcessListModel* list = listModel()) {
    connect(list, &ProcessListModel::rowsAboutToGo, this, &ProcessListView::showRowsAboutToGo);
  }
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
  applyArrangement();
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
    if (keptWidths_[static_cast<std::size_t>(column)] == 0) {
      const int contents = std::min(sizeHintForColumn(column), kMaximumFittedWidth);
      header()->resizeSection(column, std::max(header()->sectionSizeHint(column), contents));
    }
    if (!isColumnHidden(column)) total += header()->sectionSize(column);
  }
  // Wider than the list: the long texts of paths and makers give way first (they are cut with
  // "…" and shown whole in their tooltips), each down to its caption, in proportion to what it
  // took beyond that; the figures and times stay whole.
  int excess = total - width();
  int room = 0;
  for (int column : kYieldingColumns) {
    if (!isColumnHidden(column) && keptWidths_[static_cast<std::size_t>(column)] == 0) {
      room += std::max(0, header()->sectionSize(column) - header()->sectionSizeHint(column));
    }
  }
  if (excess > 0 && room > 0) {
    excess = std::min(excess, room);
    for (int column : kYieldingColumns) {
      if (isColumnHidden(column) || keptWidths_[static_cast<std::size_t>(column)] != 0) continue;
      const int extra =
          std::max(0, header()->sectionSize(column) - header()->sectionSizeHint(column));
      const int give = static_cast<int>((static_cast<long long>(excess) * extra + room - 1) / room);
      header()->resizeSection(column, header()->sectionSize(column) - std::min(give, extra));
    }
  }
  fitNameColumn();
}

void ProcessListView::arrangeColumns(const std::array<int, sampling::kColumnCount>& widths,
                                     const std::array<int, sampling::kColumnCount>& order) {
  keptWidths_ = widths;
  order_ = order;
  applyArrangement();
}

void ProcessListView::applyArrangement() {
  QHeaderView* head = header();
  if (head->count() < sampling::kColumnCount) return;
  for (int column = 0; column < sampling::kColumnCount; ++column) {
    if (const int width = keptWidths_[static_cast<std::size_t>(column)]; width > 0) {
      head->resizeSection(column, width);
    }
  }
  for (int position = 0; position < sampling::kColumnCount; ++position) {
    const int column = order_[static_cast<std::size_t>(position)];
    if (head->visualIndex(column) != position)
      head->moveSection(head->visualIndex(column), position);
  }
}

std::array<int, sampling::kColumnCount> ProcessListView::columnOrder() const {
  std::array<int, sampling::kColumnCount> order = order_;
  if (header()->count() < sampling::kColumnCount) return order;
  for (int position = 0; position < sampling::kColumnCount; ++position) {
    order[static_cast<std::size_t>(position)] = header()->logicalIndex(position);
  }
  return order;
}

void ProcessListView::fitColumn(int column) {
  if (!model() || column < 0 || column >= sampling::kColumnCount) return;
  const int contents = std::min(sizeHintForColumn(column), kMaximumFittedWidth);
  header()->resizeSection(column, std::max(header()->sectionSizeHint(column), contents));
  if (column != 0) fitNameColumn();
}

void ProcessListView::setSortState(int column, bool ascending) {
  if (!model() || column < 0 || column >= sampling::kColumnCount) return;
  sortColumn_ = column;
  ascending_ = ascending;
  mainColumn_ = column;
  const Qt::SortOrder order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
  header()->setSortIndicator(column, order);
  model()->sort(column, order);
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
  verdicts_.clear();
  applyRowFilters();
}

void ProcessListView::clearRowFilter(const QString& key) {
  if (filters_.erase(key) == 0) return;
  verdicts_.clear();
  applyRowFilters();
}

void ProcessListView::scheduleRowFilters() {
  if (filters_.empty() && !anyHidden_) return;
  // During a pass its end applies them, with its values; the delay only bounds how long rows
  // that a long pass announced show unfiltered.
  const ProcessListModel* list = listModel();
  filterTimer_->setInterval(list && list->rows().inBatch() ? kFilterDelayInPassMs : 0);
  if (!filterTimer_->isActive()) filterTimer_->start();
}

void ProcessListView::reselectAfterReset() {
  const sampling::ProcessRecord* wanted = selectedBeforeReset_;
  selectedBeforeReset_ = nullptr;
  ProcessListModel* list = qobject_cast<ProcessListModel*>(model());
  if (!wanted || !list || !selectionModel()) return;
  // Records are freed, never made, while a reset goes on: an address still in the list is the
  // selected row's.
  const std::size_t row = list->rows().indexOf(wanted);
  if (row >= list->rows().size()) return;
  const QModelIndex index = list->index(static_cast<int>(row), 0);
  selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ProcessListView::showRowsAboutToGo(int first, int last) {
  auto* tree = qobject_cast<ProcessTreeModel*>(model());
  if (!anyHidden_ && !tree) return;
  // A hidden or an expanded row is kept by the view as a persistent index, which it lets go of
  // when the row is removed by a removal notice, but not when a layout change (the tree's, or
  // many runs of the flat list's) takes it: shown and collapsed while it is still there, it leaves
  // nothing behind. The view lays its rows out after the change anyway; until then a collapse
  // only forgets the row, and is no user's choice to be remembered (its signal is held back).
  scheduleDelayedItemsLayout();
  const QSignalBlocker quiet(this);
  for (int row = first; row <= last; ++row) {
    const QModelIndex index =
        tree ? tree->indexOfFlatRow(row) : model()->index(row, 0, QModelIndex());
    if (!index.isValid()) continue;
    if (anyHidden_ && isRowHidden(index.row(), index.parent())) {
      setRowHidden(index.row(), index.parent(), false);
    }
    if (tree && isExpanded(index)) collapse(index);
  }
}

void ProcessListView::applyRowFilters() {
  filterTimer_->stop();
  QAbstractItemModel* shown = model();
  if (!shown || (filters_.empty() && !anyHidden_)) return;
  ++application_;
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
    ProcessListModel* flat = listModel();
    auto* tree = qobject_cast<ProcessTreeModel*>(shown);
    decisions.reserve(static_cast<std::size_t>(flat ? flat->rowCount() : 0));
    verdicts_.reserve(static_cast<std::size_t>(flat ? flat->rowCount() : 0));
    // Returns whether anything under `parent` shows. The models are asked directly (no look-up of
    // the model's kind per row): this walks every row on every pass.
    const auto decide = [&](const auto& self, const QModelIndex& parent) -> bool {
      bool any = false;
      const int count = shown->rowCount(parent);
      for (int row = 0; row < count; ++row) {
        const QModelIndex index = shown->index(row, 0, parent);
        const sampling::ProcessRecord* record =
            tree ? tree->recordAt(index) : (flat ? flat->recordAt(row) : nullptr);
        bool keep = record != nullptr;
        if (record) {
          // The filters are asked again only when what they read changed.
          const std::uint64_t inputs =
              flat ? flat->filterInputsOf(tree ? tree->flatRowOf(index) : index.row())
                   : ProcessListModel::filterInputs(*record);
          Verdict& verdict = verdicts_[record];
          if (verdict.application == 0 || verdict.inputs != inputs) {
            for (const auto& [key, filter] : filters_) {
              if (!keep) break;
              keep = filter(*record);
            }
            ++filterCalls_;
            verdict.inputs = inputs;
            verdict.keep = keep;
          }
          verdict.application = application_;
          keep = verdict.keep;
        }
        ++total;
        if (keep) ++kept;
        const bool below = tree && tree->hasChildren(index) && self(self, index);
        decisions.push_back({parent, row, keep || below});
        any = any || keep || below;
      }
      return any;
    };
    decide(decide, QModelIndex());
  }
  // The rows that went are not met again.
  std::erase_if(verdicts_,
                [this](const auto& entry) { return entry.second.application != application_; });
  // After a large drop the table's buckets are made again at the size it holds.
  if (verdicts_.bucket_count() > 4 * verdicts_.size() + 1024) verdicts_.rehash(0);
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
  const bool selectedGoes = current.isValid() && current.parent() == parent &&
                            current.row() >= start && current.row() <= end && selectionModel();
  if (selectedGoes) selectionModel()->clear();
  QTreeView::rowsAboutToBeRemoved(parent, start, end);
  if (selectedGoes) emit selectedRowWent();
}

void ProcessListView::announceIfSelectionGone() {
  // The selection model does not always report a selection that left with its row.
  const sampling::ProcessRecord* now = selectedRecord();
  if (now == announced_) return;
  const bool went = now == nullptr;
  announced_ = now;
  emit selectedRecordChanged();
  if (went) emit selectedRowWent();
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
