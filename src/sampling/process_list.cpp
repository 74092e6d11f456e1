// SPDX-License-Identifier: MIT
#include "sampling/process_list.h"

namespace sampling {

TProcData& ProcessList::append() {
  const std::size_t index = rows_.size();
  if (observer_) observer_->rowsAboutToBeInserted(index, index);
  {
    std::lock_guard lock(rowLock_);
    rows_.push_back(std::make_unique<TProcData>());
  }
  if (observer_) observer_->rowsInserted();
  return *rows_.back();
}

void ProcessList::removeAt(std::size_t index) {
  if (index >= rows_.size()) return;
  if (observer_) observer_->rowsAboutToBeRemoved(index, index);
  {
    std::lock_guard lock(rowLock_);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  if (observer_) observer_->rowsRemoved();
}

void ProcessList::clear() {
  if (rows_.empty()) return;
  if (observer_) observer_->rowsAboutToBeRemoved(0, rows_.size() - 1);
  {
    std::lock_guard lock(rowLock_);
    rows_.clear();
  }
  if (observer_) observer_->rowsRemoved();
}

std::size_t ProcessList::indexOf(const TProcData* record) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].get() == record) return i;
  }
  return rows_.size();
}

}  // namespace sampling
