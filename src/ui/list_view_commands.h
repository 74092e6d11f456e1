// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <cstdint>
#include <set>
#include <utility>

class QModelIndex;

namespace ui {

class FindBar;
class MainWindow;
class ProcessListModel;
class ProcessListView;
class ProcessTreeModel;

/// The commands that change what the process list shows without changing its rows: Find (the
/// find bar above the list, which filters the rows as the user types), Only Flagged Processes
/// (the rows the integrity check flagged), and Tree View (the rows as a tree by parent process).
/// While a filter hides rows, the process-count panel shows "N of M processes".
///
/// How the frame uses this: constructed once over the created window (`new
/// ListViewCommands(*this)`), as the window's child, after the stored settings were read; it
/// wires Find, Only Flagged and Tree View and shows the tree when Tree View is checked.
/// The tree model exists only while the tree is shown, so the flat list runs as it always did.
/// Rows the user collapsed in the tree stay collapsed, by process identity, for the session;
/// every other row with children is expanded.
///
/// Thread: user-interface thread only.
class ListViewCommands final : public QObject {
  Q_OBJECT
 public:
  explicit ListViewCommands(MainWindow& window);

  FindBar* findBar() const { return findBar_; }
  /// The tree model while the tree is shown, else nullptr.
  ProcessTreeModel* treeModel() const { return tree_; }

 private:
  void openFind();
  /// From the find bar to the list: the keyboard on the first row shown, unless a shown row is
  /// selected already.
  void focusFirstShownRow();
  void findChanged();
  void toggleFlagged();
  void showTree(bool tree);
  void expandRows();
  /// Expands the rows that became parents in the tree's last change, unless the user collapsed
  /// them before.
  void expandNewParents();
  void rememberExpansion(const QModelIndex& index, bool expanded);
  void updateCountPanel();

  MainWindow& window_;
  ProcessListView& view_;
  ProcessListModel* flat_ = nullptr;
  ProcessTreeModel* tree_ = nullptr;
  FindBar* findBar_ = nullptr;
  std::set<std::pair<std::uint32_t, std::uint64_t>> collapsed_;
};

}  // namespace ui
