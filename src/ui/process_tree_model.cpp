// SPDX-License-Identifier: MIT
#include "ui/process_tree_model.h"

#include <unordered_map>

#include "sampling/process_tree.h"
#include "ui/process_list_model.h"

namespace ui {

ProcessTreeModel::ProcessTreeModel(ProcessListModel& list, QObject* parent)
    : QAbstractItemModel(parent), list_(&list) {
  setObjectName(QStringLiteral("processTree"));
  // The flat model brackets every change of its rows, however many notices the views get of it,
  // so that the tree is made again once per change (a pass's insertion and removals are one).
  connect(&list, &ProcessListModel::structureAboutToChange, this, &ProcessTreeModel::beginChange);
  connect(&list, &ProcessListModel::rowsAboutToGo, this, &ProcessTreeModel::markGone);
  connect(&list, &ProcessListModel::structureChanged, this, &ProcessTreeModel::endChange);
  connect(&list, &ProcessListModel::valuesChanged, this, &ProcessTreeModel::tellValuesChanged);
  beginChange();
  endChange();
}

ProcessTreeModel::~ProcessTreeModel() = default;

sampling::ProcessList& ProcessTreeModel::rows() const { return list_->rows(); }

const std::vector<ProcessTreeModel::Node*>& ProcessTreeModel::childrenOf(
    const QModelIndex& parent) const {
  if (!parent.isValid()) return top_;
  return static_cast<Node*>(parent.internalPointer())->children;
}

QModelIndex ProcessTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= columnCount() || parent.column() > 0) return {};
  const std::vector<Node*>& children = childrenOf(parent);
  if (static_cast<std::size_t>(row) >= children.size()) return {};
  return createIndex(row, column, children[static_cast<std::size_t>(row)]);
}

QModelIndex ProcessTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  Node* parentNode = static_cast<Node*>(child.internalPointer())->parent;
  if (!parentNode) return {};
  return createIndex(parentNode->row, 0, parentNode);
}

int ProcessTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(childrenOf(parent).size());
}

int ProcessTreeModel::columnCount(const QModelIndex&) const {
  return list_ ? list_->columnCount() : 0;
}

bool ProcessTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant ProcessTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !list_) return {};
  const Node* node = static_cast<Node*>(index.internalPointer());
  return list_->data(list_->index(node->flatRow, index.column()), role);
}

QVariant ProcessTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  return list_ ? list_->headerData(section, orientation, role) : QVariant();
}

Qt::ItemFlags ProcessTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void ProcessTreeModel::sort(int column, Qt::SortOrder order) {
  if (list_) list_->sort(column, order);
}

const sampling::ProcessRecord* ProcessTreeModel::recordAt(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return nullptr;
  return static_cast<Node*>(index.internalPointer())->record;
}

QModelIndex ProcessTreeModel::indexOfFlatRow(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= nodes_.size()) return {};
  Node* node = nodes_[static_cast<std::size_t>(row)].get();
  return createIndex(node->row, 0, node);
}

int ProcessTreeModel::flatRowOf(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return -1;
  return static_cast<Node*>(index.internalPointer())->flatRow;
}

QModelIndex ProcessTreeModel::indexOf(const sampling::ProcessRecord* record) const {
  for (const auto& node : nodes_) {
    if (node->record == record) return createIndex(node->row, 0, node.get());
  }
  return {};
}

std::vector<QModelIndex> ProcessTreeModel::newParents() const {
  std::vector<QModelIndex> indexes;
  indexes.reserve(newParents_.size());
  for (Node* node : newParents_) indexes.push_back(createIndex(node->row, 0, node));
  return indexes;
}

void ProcessTreeModel::beginChange() {
  if (changing_) return;
  changing_ = true;
  emit layoutAboutToBeChanged();
}

void ProcessTreeModel::markGone(int first, int last) {
  for (int row = first; row <= last && static_cast<std::size_t>(row) < nodes_.size(); ++row) {
    nodes_[static_cast<std::size_t>(row)]->gone = true;
  }
}

void ProcessTreeModel::endChange() {
  if (!changing_) return;
  // The nodes of rows that stay are kept (their persistent indexes then only change rows, and
  // most do not even that); rows that came get new ones. Rows keep their order through removals
  // and appends, so the old nodes are met in the new rows' order unless the rows were sorted.
  std::vector<std::unique_ptr<Node>> old = std::move(nodes_);
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<Node*> top;
  std::vector<std::size_t> childCountBefore;  // of each new node's old self, 0 for a new node
  if (list_) {
    const int count = list_->rowCount();
    nodes.reserve(static_cast<std::size_t>(count));
    childCountBefore.reserve(static_cast<std::size_t>(count));
    std::vector<sampling::TreeEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    std::unordered_map<const sampling::ProcessRecord*, std::size_t> oldByRecord;  // when sorted
    std::size_t next = 0;  // the next old node to compare with
    const auto takeOld = [&](const sampling::ProcessRecord* record) -> std::unique_ptr<Node> {
      while (next < old.size() && (!old[next] || old[next]->gone)) ++next;
      if (next >= old.size()) return nullptr;  // every old node is taken: a new row
      if (old[next]->record == record) return std::move(old[next++]);
      if (oldByRecord.empty()) {
        for (std::size_t i = 0; i < old.size(); ++i) {
          if (old[i] && !old[i]->gone) oldByRecord.emplace(old[i]->record, i);
        }
        if (oldByRecord.empty()) oldByRecord.emplace(nullptr, old.size());
      }
      const auto found = oldByRecord.find(record);
      if (found == oldByRecord.end() || found->second >= old.size() || !old[found->second]) {
        return nullptr;
      }
      return std::move(old[found->second]);
    };
    {
      const auto locked = list_->rows().read();
      for (int row = 0; row < count; ++row) {
        const sampling::ProcessRecord* record = list_->recordAt(row);
        std::unique_ptr<Node> node = takeOld(record);
        childCountBefore.push_back(node ? node->children.size() : 0);
        if (!node) {
          node = std::make_unique<Node>();
          node->record = record;
        }
        node->flatRow = row;
        node->children.clear();
        entries.push_back({record->processId, record->parentProcessId, record->creationTime});
        nodes.push_back(std::move(node));
      }
    }
    const std::vector<std::size_t> parents = sampling::treeParents(entries);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      Node* node = nodes[i].get();
      std::vector<Node*>& siblings =
          parents[i] == sampling::kNoParent ? top : nodes[parents[i]]->children;
      node->parent = parents[i] == sampling::kNoParent ? nullptr : nodes[parents[i]].get();
      node->row = static_cast<int>(siblings.size());
      siblings.push_back(node);
    }
  }
  newParents_.clear();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i]->children.empty() && childCountBefore[i] == 0) {
      newParents_.push_back(nodes[i].get());
    }
  }

  // Persistent indexes of nodes that stay follow them; those of nodes that went become invalid.
  // Only the ones that moved are handed to Qt, which reindexes each it is given.
  // The old nodes not taken over, freed below, are the ones marked gone now (a node taken over
  // was not gone).
  for (const auto& node : old) {
    if (node) node->gone = true;
  }
  const QModelIndexList persistent = persistentIndexList();
  QModelIndexList from;
  QModelIndexList to;
  for (const QModelIndex& was : persistent) {
    auto* node = static_cast<Node*>(was.internalPointer());
    if (node->gone) {
      from.append(was);
      to.append(QModelIndex());
    } else if (node->row != was.row()) {
      from.append(was);
      to.append(createIndex(node->row, was.column(), node));
    }
  }
  changePersistentIndexList(from, to);
  nodes_ = std::move(nodes);
  top_ = std::move(top);
  changing_ = false;
  emit layoutChanged();
}

void ProcessTreeModel::tellValuesChanged(bool shownChanged) {
  if (shownChanged && !changing_ && !top_.empty()) {
    emit dataChanged(index(0, 0), index(static_cast<int>(top_.size()) - 1, columnCount() - 1));
  }
  emit valuesChanged(shownChanged);
}

const sampling::ProcessRecord* recordOf(const QModelIndex& index) {
  if (!index.isValid()) return nullptr;
  if (const auto* tree = qobject_cast<const ProcessTreeModel*>(index.model())) {
    return tree->recordAt(index);
  }
  if (const auto* list = qobject_cast<const ProcessListModel*>(index.model())) {
    return list->recordAt(index.row());
  }
  return nullptr;
}

}  // namespace ui
