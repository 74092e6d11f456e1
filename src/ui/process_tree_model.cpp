// SPDX-License-Identifier: MIT
#include "ui/process_tree_model.h"

#include <unordered_map>

#include "sampling/process_tree.h"
#include "ui/process_list_model.h"

namespace ui {

ProcessTreeModel::ProcessTreeModel(ProcessListModel& list, QObject* parent)
    : QAbstractItemModel(parent), list_(&list) {
  setObjectName(QStringLiteral("processTree"));
  connect(&list, &QAbstractItemModel::rowsInserted, this, [this] {
    beginChange();
    endChange();
  });
  connect(&list, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int first, int last) {
            beginChange();
            markGone(first, last);
          });
  connect(&list, &QAbstractItemModel::rowsRemoved, this, &ProcessTreeModel::endChange);
  connect(&list, &QAbstractItemModel::layoutAboutToBeChanged, this, &ProcessTreeModel::beginChange);
  connect(&list, &QAbstractItemModel::layoutChanged, this, &ProcessTreeModel::endChange);
  connect(&list, &QAbstractItemModel::modelAboutToBeReset, this, &ProcessTreeModel::beginChange);
  connect(&list, &QAbstractItemModel::modelReset, this, &ProcessTreeModel::endChange);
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

QModelIndex ProcessTreeModel::indexOf(const sampling::ProcessRecord* record) const {
  for (const auto& node : nodes_) {
    if (node->record == record) return createIndex(node->row, 0, node.get());
  }
  return {};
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
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<Node*> top;
  if (list_) {
    const int count = list_->rowCount();
    nodes.reserve(static_cast<std::size_t>(count));
    std::vector<sampling::TreeEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    {
      const auto locked = list_->rows().read();
      for (int row = 0; row < count; ++row) {
        auto node = std::make_unique<Node>();
        node->record = list_->recordAt(row);
        node->flatRow = row;
        entries.push_back(
            {node->record->processId, node->record->parentProcessId, node->record->creationTime});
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

  std::unordered_map<const sampling::ProcessRecord*, Node*> byRecord;
  byRecord.reserve(nodes.size());
  for (const auto& node : nodes) byRecord.emplace(node->record, node.get());
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& old : from) {
    const Node* was = static_cast<Node*>(old.internalPointer());
    const auto found = was->gone ? byRecord.end() : byRecord.find(was->record);
    to.append(found == byRecord.end()
                  ? QModelIndex()
                  : createIndex(found->second->row, old.column(), found->second));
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
