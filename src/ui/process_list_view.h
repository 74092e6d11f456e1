// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QTreeView>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

#include "sampling/columns.h"
#include "sampling/proc_data.h"

class QTimer;

namespace ui {

class ProcessListModel;

/// The process list: a flat table of the columns of `ProcessListModel`, one row selected at
/// a time across the whole row, columns resizable, hideable and movable by their headers. It shows
/// the desktop's font; rows are as high as the font needs, and its colours are the palette's (with
/// the design's light blue selection where the window text reads on it), again whenever the
/// palette changes. A left click on a header sorts the list's rows (first click ascending, each
/// further click on that column reverses, a click on another column starts ascending there); the
/// Name column takes the width the other visible columns leave whenever the list is resized.
///
/// How the frame uses this: `new ProcessListView(parent)`, then `setModel(model)` with a
/// `ProcessListModel` (or, for the tree, a `ProcessTreeModel` over it) and
/// `setItemDelegate(delegate)`; `setColumnShown` from the column
/// commands and the stored layout; `selectedRecord()` for the commands. Signals:
/// `contextMenuRequestedAt(global)` when the right button is released over the list (the row
/// under the pointer is already selected: open the popup there), `selectedRecordChanged()` when
/// the selected record changes.
///
/// Thread: user-interface thread only.
class ProcessListView final : public QTreeView {
  Q_OBJECT
 public:
  /// The column widths of the window's design, in column order.
  static constexpr std::array<int, sampling::kColumnCount> kDesignWidths = {
      200, 60, 250, 100, 50, 36, 68, 80, 120, 120,
      // The optional columns: PID, User, State, Command Line, Disk I/O, Integrity, Private
      // Memory.
      50, 80, 70, 250, 130, 100, 90};
  static constexpr int kMinimumNameWidth = 228;
  /// The widest a column grows when fitted to its contents; longer texts are elided.
  static constexpr int kMaximumFittedWidth = 260;
  /// The columns of long texts that give way when the fitted columns are wider than the list.
  static constexpr std::array<int, 2> kYieldingColumns = {2, 8};  // Executable, Company
  /// The list's frame and vertical scroll bar, which the columns leave free.
  static constexpr int kFrameAllowance = 22;

  explicit ProcessListView(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;

  /// Shows or hides a column; a hidden column keeps its width for when it comes back. The Name
  /// column's width is not recomputed until the next resize.
  void setColumnShown(int column, bool shown);
  bool isColumnShown(int column) const { return shown_[static_cast<std::size_t>(column)]; }

  /// Gives columns 1 to 9 the width of their caption with its sort arrow, or of their widest
  /// text (at most `kMaximumFittedWidth`) when that is wider, in the list's font; when that is
  /// wider than the list, Executable and Company give way down to their captions. The Name
  /// column takes the rest. Called once the first rows are in.
  void fitColumnsToContents();

  /// Gives the columns the widths and the order the user left them in: a column with a width
  /// above 0 keeps it (also when the model is replaced, and `fitColumnsToContents` leaves it
  /// alone), `order` lists the columns from left to right.
  void arrangeColumns(const std::array<int, sampling::kColumnCount>& widths,
                      const std::array<int, sampling::kColumnCount>& order);
  /// The columns from left to right, as the user may have moved them.
  std::array<int, sampling::kColumnCount> columnOrder() const;
  /// Gives `column` the width of its caption with its sort arrow, or of its widest text among
  /// the rows (at most `kMaximumFittedWidth`) when that is wider; the Name column takes the rest.
  /// For a column that shows for the first time.
  void fitColumn(int column);
  /// Sorts by `column` as if the user had clicked it into that state (the main column then);
  /// -1 leaves the rows as they are.
  void setSortState(int column, bool ascending);
  /// The record of the selected row, nullptr when no row is selected. Read it under the list's
  /// row lock; it stays valid until its row is removed.
  const sampling::ProcessRecord* selectedRecord() const;

  /// The records of the rows inside the viewport now, top to bottom. Read them under the list's
  /// row lock, but do not call this under it: it may lay the rows out, which reads the model.
  std::vector<const sampling::ProcessRecord*> visibleRecords() const;

  /// Decides whether a row shows; it reads the record under the list's row lock, so it must not
  /// take that lock itself. It reads only what `ProcessListModel::filterInputs` digests (the texts
  /// the find bar looks in, the process id, the integrity findings): a row's verdict is kept until
  /// one of them changes.
  using RowFilter = std::function<bool(const sampling::ProcessRecord&)>;
  /// Adds or replaces the filter named `key`. A row shows when every filter keeps it (in a tree,
  /// also when it leads to a row that shows). Filters hide rows in the view only. They are applied
  /// again once per pass (when its values are told) and once after rows came, went or moved
  /// outside a pass, asking the filters only about the rows whose inputs changed or that are new.
  /// A hidden row is never selected.
  void setRowFilter(const QString& key, RowFilter keep);
  void clearRowFilter(const QString& key);
  bool hasRowFilter() const { return !filters_.empty(); }
  /// The rows that every filter keeps, and all rows, as of the last application.
  int keptRowCount() const { return kept_; }
  int totalRowCount() const { return total_; }
  /// How many times the filters were asked about a row since the view was made (the cost that
  /// the kept verdicts save).
  std::uint64_t filterCalls() const { return filterCalls_; }

  /// A click on the header of `column`: only the left button sorts.
  void headerClicked(int column, Qt::MouseButton button);
  void doItemsLayout() override;
  void reset() override;
  /// The sort column, -1 before the first sort.
  int sortColumn() const { return sortColumn_; }
  bool sortAscending() const { return ascending_; }
  int mainColumn() const { return mainColumn_; }

 signals:
  void contextMenuRequestedAt(const QPoint& global);
  void selectedRecordChanged();
  /// The selected row went (its process ended): the selection is empty now, and the
  /// `selectedRecordChanged` that says so came first. A row hidden by a filter is not one.
  void selectedRowWent();
  /// The filters were applied again (`keptRowCount`, `totalRowCount`).
  void rowFiltersApplied();
  /// The rows inside the viewport may have changed: the list scrolled or was resized.
  void visibleRowsMayHaveChanged();

 protected:
  /// A new palette (the desktop's theme changed, or a new parent) gives new selection colours.
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  /// The menu key and Shift+F10 ask for the popup at the current row, for keyboard users.
  void keyPressEvent(QKeyEvent* event) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  /// Repaints what changed within the viewport only. Qt's own handling walks every row of the
  /// range and searches its ends among all rows, which a list of tens of thousands of rows pays
  /// on every pass; with uniform rows and no editors, none of that is needed.
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;

 private:
  /// Sets the selection colours on the palette the list inherits.
  void applyListColours();
  void applyListColours(QPalette inherited);
  bool applyingColours_ = false;
  void fitNameColumn();
  /// The list model under the shown model (the flat one, or the tree's), nullptr for another.
  ProcessListModel* listModel() const;
  void announceIfSelectionGone();
  void applyRowFilters();
  /// Applies the filters once control is back in the event loop, however many changes come
  /// before.
  void scheduleRowFilters();
  /// Shows the hidden rows among the flat rows `first` to `last`, which are about to go.
  void showRowsAboutToGo(int first, int last);
  void reselectAfterReset();

  std::array<bool, sampling::kColumnCount> shown_ = [] {
    std::array<bool, sampling::kColumnCount> all{};
    all.fill(true);
    return all;
  }();
  std::array<int, sampling::kColumnCount> keptWidths_{};  // 0: none
  std::array<int, sampling::kColumnCount> order_ = [] {
    std::array<int, sampling::kColumnCount> design{};
    for (int column = 0; column < sampling::kColumnCount; ++column) design[column] = column;
    return design;
  }();
  void applyArrangement();
  int sortColumn_ = -1;
  bool ascending_ = true;
  int mainColumn_ = 1;
  const sampling::ProcessRecord* announced_ = nullptr;
  const sampling::ProcessRecord* selectedBeforeReset_ = nullptr;
  std::map<QString, RowFilter> filters_;
  int kept_ = 0;
  int total_ = 0;
  bool anyHidden_ = false;
  /// The filters' verdict on each row as of its inputs (`ProcessListModel::filterInputs`), and the
  /// application that last met it: the verdicts of rows that went are dropped after each
  /// application.
  struct Verdict {
    std::uint64_t inputs = 0;
    std::uint64_t application = 0;
    bool keep = false;
  };
  std::unordered_map<const sampling::ProcessRecord*, Verdict> verdicts_;
  std::uint64_t application_ = 0;
  std::uint64_t filterCalls_ = 0;
  QTimer* filterTimer_ = nullptr;
  /// Rows came, went, moved or were hidden since the view last laid its rows out: a change of
  /// values then repaints the viewport, which lays them out once, instead of locating its rows.
  bool layoutPending_ = true;
};

}  // namespace ui
