// SPDX-License-Identifier: MIT
#include "ui/list_view_commands.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstdint>
#include <vector>

#include "base/text_catalogue.h"
#include "base/text_ids.h"
#include "sampling/proc_data.h"
#include "sampling/system_load.h"
#include "ui/find_bar.h"
#include "ui/main_window.h"
#include "ui/process_list_model.h"
#include "ui/process_list_view.h"
#include "ui/process_tree_model.h"

namespace ui {
namespace {

// Connects the find bar and three menu commands to the process list, turning each into a named row
// filter on the view or a change of the view's model. Filters work on process records, while the
// tree is a second model built over the flat one and swapped in by showTree. After each tree
// layout change expandRows opens the parent rows again, consulting the set of collapsed identities
// that rememberExpansion keeps from the view's signals. The count panel is rewritten after the
// main window has put its own text there.
const QString kFindFilter = QStringLiteral("find");
const QString kFlaggedFilter = QStringLiteral("flagged");

// The tree's row decorations; the flat list has none (see the view's constructor).
constexpr int kTreeIndentation = 16;

}  // namespace

// The window's controls must exist already: the list, the commands and the stored Tree View check
// are all read here.
ListViewCommands::ListViewCommands(MainWindow& window)
    : QObject(&window), window_(window), view_(*window.processList()) {
  setObjectName(QStringLiteral("ListViewCommands"));
  // Taken before any tree is shown, while the view still has its first model. If that is another
  // kind of model, flat_ stays null and showTree does nothing.
  flat_ = qobject_cast<ProcessListModel*>(view_.model());

  findBar_ = new FindBar(view_.parentWidget());
  if (auto* layout = qobject_cast<QVBoxLayout*>(view_.parentWidget()->layout())) {
    // Inserting at the list's own index puts the bar there and moves the list one place down.
    layout->insertWidget(layout->indexOf(&view_), findBar_);
  }
  connect(findBar_, &FindBar::queryChanged, this, &ListViewCommands::findChanged);
  // Back to the list, so that the keyboard goes on where the user left it.
  connect(findBar_, &FindBar::dismissed, &view_, [this] { view_.setFocus(); });
  connect(findBar_, &FindBar::leftForRows, this, &ListViewCommands::focusFirstShownRow);

  QAction* find = &window_.command(Command::Find);
  find->setEnabled(true);
  connect(find, &QAction::triggered, this, &ListViewCommands::openFind);
  QAction* flagged = &window_.command(Command::OnlyFlagged);
  flagged->setEnabled(true);
  connect(flagged, &QAction::triggered, this, &ListViewCommands::toggleFlagged);
  QAction* tree = &window_.command(Command::TreeView);
  tree->setEnabled(true);
  connect(tree, &QAction::triggered, this, [this](bool on) { showTree(on); });

  connect(&view_, &ProcessListView::rowFiltersApplied, this, &ListViewCommands::updateCountPanel);
  // The window emits this after writing the plain total into the panel, so a filtered count set
  // here is the one that stays.
  connect(&window_, &MainWindow::passEnded, this, &ListViewCommands::updateCountPanel);
  connect(&view_, &QTreeView::collapsed, this,
          [this](const QModelIndex& index) { rememberExpansion(index, false); });
  connect(&view_, &QTreeView::expanded, this,
          [this](const QModelIndex& index) { rememberExpansion(index, true); });
  if (tree->isChecked()) showTree(true);
}

void ListViewCommands::openFind() { findBar_->open(); }

void ListViewCommands::focusFirstShownRow() {
  view_.setFocus(Qt::OtherFocusReason);
  // A current row need not be selected, so both are checked before the user's place is kept.
  if (view_.currentIndex().isValid() && view_.selectionModel()->isSelected(view_.currentIndex())) {
    return;
  }
  QAbstractItemModel* model = view_.model();
  if (model == nullptr) return;
  QModelIndex first;
  for (int row = 0; row < model->rowCount() && !first.isValid(); ++row) {
    if (!view_.isRowHidden(row, QModelIndex())) first = model->index(row, 0);
  }
  if (first.isValid()) {
    view_.selectionModel()->setCurrentIndex(
        first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

namespace {

// Whether the view shows a row at its top level (the tree shows the parents of what it keeps).
bool anyRowShown(const QTreeView& view) {
  const QAbstractItemModel* model = view.model();
  if (model == nullptr) return false;
  for (int row = 0; row < model->rowCount(); ++row) {
    if (!view.isRowHidden(row, QModelIndex())) return true;
  }
  return false;
}

}  // namespace

void ListViewCommands::findChanged() {
  const QString query = findBar_->query();
  if (query.isEmpty()) {
    view_.clearRowFilter(kFindFilter);
    // With no query there is nothing to miss, so an earlier "not found" state is cleared.
    findBar_->setFound(true);
    return;
  }
  view_.setRowFilter(kFindFilter, [query](const sampling::ProcessRecord& record) {
    return FindBar::matches(record, query);
  });
  // Asked after the filter is set, and of the view itself: a match that is hidden for another
  // reason does not count as found.
  findBar_->setFound(anyRowShown(view_));
}

void ListViewCommands::toggleFlagged() {
  // A checkable action changes its state before it emits triggered, so this reads the new choice.
  if (!window_.command(Command::OnlyFlagged).isChecked()) {
    view_.clearRowFilter(kFlaggedFilter);
    return;
  }
  view_.setRowFilter(kFlaggedFilter,
                     [](const sampling::ProcessRecord& record) { return record.integrity != 0; });
}

void ListViewCommands::showTree(bool tree) {
  // Also returns when the wanted form is already shown, so past this point a switch to the tree
  // has no old tree to delete.
  if (!flat_ || tree == (tree_ != nullptr)) return;
  // The view sets the design widths for a new model; the user's widths and selection stay.
  std::vector<int> widths;
  for (int column = 0; column < view_.header()->count(); ++column) {
    widths.push_back(view_.header()->sectionSize(column));
  }
  const sampling::ProcessRecord* selected = view_.selectedRecord();
  ProcessTreeModel* old = tree_;
  if (tree) {
    tree_ = new ProcessTreeModel(*flat_, this);
    connect(tree_, &QAbstractItemModel::layoutChanged, this, &ListViewCommands::expandRows);
    view_.setModel(tree_);
  } else {
    // Cleared before the view changes models, so that rememberExpansion ignores signals from the
    // outgoing tree. The tree is deleted last, once the view no longer uses it.
    tree_ = nullptr;
    view_.setModel(flat_);
    delete old;
  }
  view_.setRootIsDecorated(tree);
  view_.setItemsExpandable(tree);
  view_.setIndentation(tree ? kTreeIndentation : 0);
  for (std::size_t column = 0; column < widths.size(); ++column) {
    // The header reports 0 for a hidden column; writing that back would bring the column back with
    // no width.
    if (!view_.isColumnHidden(static_cast<int>(column))) {
      view_.header()->resizeSection(static_cast<int>(column), widths[column]);
    }
  }
  if (tree) expandRows();
  if (selected) {
    const QModelIndex index =
        tree ? tree_->indexOf(selected)
             : flat_->index(static_cast<int>(window_.rows().indexOf(selected)), 0);
    if (index.isValid()) {
      view_.selectionModel()->setCurrentIndex(
          index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      view_.scrollTo(index);
    }
  }
}

void ListViewCommands::expandRows() {
  if (!tree_) return;
  std::vector<QModelIndex> parents;
  std::vector<QModelIndex> toExpand;
  {
    // Held only while the records are read. Expanding a row emits a signal that leads to
    // rememberExpansion, which takes this lock itself, so expansion waits until the block ends.
    const auto locked = window_.rows().read();
    parents.push_back(QModelIndex());
    while (!parents.empty()) {
      const QModelIndex parent = parents.back();
      parents.pop_back();
      for (int row = 0; row < tree_->rowCount(parent); ++row) {
        const QModelIndex index = tree_->index(row, 0, parent);
        if (!tree_->hasChildren(index)) continue;
        // Pushed before the collapsed check, so parents below a collapsed row are visited too and
        // appear open when the user expands it.
        parents.push_back(index);
        const sampling::ProcessRecord* record = tree_->recordAt(index);
        if (!collapsed_.contains({record->processId, record->creationTime})) {
          toExpand.push_back(index);
        }
      }
    }
  }
  for (const QModelIndex& index : toExpand) {
    if (!view_.isExpanded(index)) view_.expand(index);
  }
}

void ListViewCommands::rememberExpansion(const QModelIndex& index, bool expanded) {
  if (!tree_ || index.model() != tree_) return;
  const auto locked = window_.rows().read();
  const sampling::ProcessRecord* record = tree_->recordAt(index);
  if (!record) return;
  // The creation time tells apart processes that reuse an id: if 40 created at 1000 was collapsed,
  // a later 40 created at 2000 still starts expanded.
  const std::pair identity{record->processId, record->creationTime};
  if (expanded) {
    collapsed_.erase(identity);
  } else {
    collapsed_.insert(identity);
  }
}

void ListViewCommands::updateCountPanel() {
  QLabel* panel = window_.statusPanels()[0];
  if (view_.hasRowFilter()) {
    const auto total = view_.totalRowCount();
    // The plural form follows the total, not the kept rows: 1 of 120 takes the form for 120.
    panel->setText(QString::fromStdString(
        base::lookupPlural(base::kTextShownOfProcesses, static_cast<std::int64_t>(total),
                           std::to_string(view_.keptRowCount()), std::to_string(total))));
  } else if (!panel->text().isEmpty()) {
    // Replaces a filtered count once the filter is gone. An empty panel has not been given a count
    // yet and is left empty.
    panel->setText(QString::fromStdString(sampling::processCountText(window_.rows().size())));
  }
}

}  // namespace ui
