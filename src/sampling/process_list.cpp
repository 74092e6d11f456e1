// SPDX-License-Identifier: MIT
#include "sampling/process_list.h"

#include <algorithm>
#include <numeric>

namespace sampling {

ProcessRecord& ProcessList::append() {
  const std::size_t index = rows_.size();
  if (observer_) observer_->rowsAboutToBeInserted(index, index);
  {
    std::lock_guard lock(rowLock_);
    rows_.push_back(std::make_unique<ProcessRecord>());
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

void ProcessList::beginBatch() {
  if (batchDepth_++ == 0 && observer_) observer_->batchBegan();
}

void ProcessList::endBatch() {
  if (batchDepth_ == 0) return;
  if (--batchDepth_ == 0 && observer_) observer_->batchEnded();
}

std::size_t ProcessList::indexOf(const ProcessRecord* record) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].get() == record) return i;
  }
  return rows_.size();
}

void ProcessList::sortStable(
    const std::function<bool(const ProcessRecord&, const ProcessRecord&)>& before) {
  if (observer_) observer_->rowsAboutToBeReordered();
  std::vector<std::size_t> newIndexOfOld(rows_.size());
  {
    std::lock_guard lock(rowLock_);
    std::vector<std::size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return before(*rows_[a], *rows_[b]); });
    std::vector<std::unique_ptr<ProcessRecord>> sorted;
    sorted.reserve(rows_.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      sorted.push_back(std::move(rows_[order[k]]));
      newIndexOfOld[order[k]] = k;
    }
    rows_ = std::move(sorted);
  }
  if (observer_) observer_->rowsReordered(newIndexOfOld);
}

}  // namespace sampling
