// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractItemModel>
#include <QPointer>

#include <memory>
#include <vector>

#include "sampling/process_list.h"

namespace ui {

class ProcessListModel;

/// The process list as a tree by parent process (the rule of `sampling::treeParents`): each
/// process under its parent, a process whose parent is not listed at the top. Siblings stand in
/// the list's order, which is its sort order, so a sort by any column sorts every level. Cells,
/// their roles and the header are those of the flat model below.
///
/// How the frame uses this: `new ProcessTreeModel(flatModel, parent)` once; it follows the flat
/// model's changes of its rows (`ProcessListModel::structureAboutToChange` to `structureChanged`:
/// the insertion and the removals of a pass make one change of the tree, however many runs the
/// flat views hear of), its sorts and its values (those of a pass as one change of the top level,
/// whose repaint the view keeps to its viewport), and the
/// frame swaps it into the view while the tree is shown. Rows that come or go are told as a
/// layout change whose persistent indexes follow their records, so that the selection and the
/// expanded rows stay with their processes; a row that went leaves an invalid index.
///
/// Thread: user-interface thread only; records are read under the list's row lock.
class ProcessTreeModel final : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit ProcessTreeModel(ProcessListModel& list, QObject* parent = nullptr);
  ~ProcessTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  /// Sorts the list's rows, and with them every level of the tree.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  /// The record of an index of this model, nullptr for an invalid one. Read it under the row
  /// lock.
  const sampling::ProcessRecord* recordAt(const QModelIndex& index) const;
  /// The index (column 0) of the node of flat row `row` as the tree stands, invalid when it has
  /// none.
  QModelIndex indexOfFlatRow(int row) const;
  /// The flat model's row of an index of this model, -1 for an invalid one.
  int flatRowOf(const QModelIndex& index) const;
  /// The index (column 0) of the row of `record`, invalid when the tree has none.
  QModelIndex indexOf(const sampling::ProcessRecord* record) const;
  sampling::ProcessList& rows() const;
  ProcessListModel* listModel() const { return list_; }
  /// The rows (column 0) that have children since the last change and had none before it (new
  /// rows among them), for the frame to expand.
  std::vector<QModelIndex> newParents() const;

 signals:
  /// After the flat model's `valuesChanged`, and after telling the views of the changed values
  /// (when any shown one changed) in one notification for the top level.
  void valuesChanged(bool shownChanged);

 private:
  struct Node {
    const sampling::ProcessRecord* record = nullptr;
    int flatRow = 0;
    int row = 0;
    Node* parent = nullptr;
    std::vector<Node*> children;
    bool gone = false;  ///< its row is being removed: the record may be freed
  };

  const std::vector<Node*>& childrenOf(const QModelIndex& parent) const;
  void beginChange();
  /// Builds the tree again from the flat model's rows and moves the persistent indexes to it.
  void endChange();
  void markGone(int first, int last);
  void tellValuesChanged(bool shownChanged);

  QPointer<ProcessListModel> list_;
  std::vector<std::unique_ptr<Node>> nodes_;  ///< by flat row
  std::vector<Node*> top_;
  std::vector<Node*> newParents_;
  bool changing_ = false;
};

/// The record behind an index of the flat or the tree model, nullptr for any other.
const sampling::ProcessRecord* recordOf(const QModelIndex& index);

}  // namespace ui
