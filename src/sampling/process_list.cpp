// SPDX-License-Identifier: MIT
#include "sampling/process_list.h"

#include <algorithm>
#include <numeric>

#include "base/text_utils.h"

namespace sampling {

namespace {
const std::vector<ProcessRecord*> kNoRows;

// A drop to less than a quarter of the peak, by at least this many rows, gives the containers'
// storage back: below it, what they keep is not worth the reallocation when rows come again.
constexpr std::size_t kReleaseDrop = 1000;
}  // namespace

ProcessRecord& ProcessList::append(std::uint32_t processId) {
  const std::size_t index = rows_.size();
  if (observer_) observer_->rowsAboutToBeInserted(index, index);
  {
    auto record = std::make_unique<ProcessRecord>();
    record->processId = processId;
    std::lock_guard lock(rowLock_);
    byId_[processId].push_back(record.get());
    unnamed_.insert(record.get());
    rows_.push_back(std::move(record));
    peakRows_ = std::max(peakRows_, rows_.size());
  }
  if (observer_) observer_->rowsInserted();
  return *rows_.back();
}

void ProcessList::removeAt(std::size_t index) {
  if (index >= rows_.size()) return;
  if (observer_) observer_->rowsAboutToBeRemoved(index, index);
  {
    std::lock_guard lock(rowLock_);
    unindex(rows_[index].get());
    forgetName(rows_[index].get());
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  if (observer_) observer_->rowsRemoved();
}

std::size_t ProcessList::removeIf(const std::function<bool(const ProcessRecord&)>& gone) {
  std::vector<RowRun> runs;
  std::size_t count = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (!gone(*rows_[i])) continue;
    ++count;
    if (!runs.empty() && runs.back().last + 1 == i) {
      runs.back().last = i;
    } else {
      runs.push_back({i, i});
    }
  }
  if (runs.empty()) return 0;
  // Without an observer (the faces without a window) nobody needs the runs one by one.
  const bool runByRun = observer_ != nullptr && observer_->rowsAboutToBeRemovedTogether(runs);
  if (runByRun) {
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
      if (observer_) observer_->rowsAboutToBeRemoved(run->first, run->last);
      {
        std::lock_guard lock(rowLock_);
        for (std::size_t i = run->first; i <= run->last; ++i) {
          unindex(rows_[i].get());
          forgetName(rows_[i].get());
        }
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(run->first),
                    rows_.begin() + static_cast<std::ptrdiff_t>(run->last + 1));
      }
      if (observer_) observer_->rowsRemoved();
    }
  } else {
    // One sweep: the rows that stay move up once, whatever the number of runs.
    std::lock_guard lock(rowLock_);
    std::size_t kept = 0;
    auto run = runs.begin();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (run != runs.end() && i > run->last) ++run;
      if (run != runs.end() && i >= run->first) {
        unindex(rows_[i].get());
        forgetName(rows_[i].get());
        rows_[i].reset();
        continue;
      }
      if (kept != i) rows_[kept] = std::move(rows_[i]);
      ++kept;
    }
    rows_.resize(kept);
  }
  {
    std::lock_guard lock(rowLock_);
    releaseStorageAfterDrop();
  }
  if (observer_) observer_->rowsRemovedTogether(runs);
  return count;
}

void ProcessList::releaseStorageAfterDrop() {
  if (rows_.size() * 4 > peakRows_ || peakRows_ - rows_.size() < kReleaseDrop) return;
  rows_.shrink_to_fit();
  // Hash tables keep their buckets when emptied: they are made again at the size they hold.
  byId_.rehash(0);
  decltype(byName_) byName(byName_.begin(), byName_.end());
  byName_.swap(byName);
  decltype(unnamed_) unnamed(unnamed_.begin(), unnamed_.end());
  unnamed_.swap(unnamed);
  peakRows_ = rows_.size();
}

void ProcessList::clear() {
  if (rows_.empty()) return;
  if (observer_) observer_->rowsAboutToBeRemoved(0, rows_.size() - 1);
  {
    std::lock_guard lock(rowLock_);
    rows_.clear();
    byId_.clear();
    byName_.clear();
    unnamed_.clear();
    releaseStorageAfterDrop();
  }
  if (observer_) observer_->rowsRemoved();
}

const std::vector<ProcessRecord*>& ProcessList::rowsWithId(std::uint32_t processId) const {
  const auto it = byId_.find(processId);
  return it == byId_.end() ? kNoRows : it->second;
}

void ProcessList::unindex(const ProcessRecord* record) {
  const auto drop = [&](decltype(byId_)::iterator it) {
    auto& same = it->second;
    const auto found = std::find(same.begin(), same.end(), record);
    if (found == same.end()) return false;
    same.erase(found);
    if (same.empty()) byId_.erase(it);
    return true;
  };
  // Under the id it was appended with, unless someone changed `processId` since.
  if (const auto it = byId_.find(record->processId); it != byId_.end() && drop(it)) return;
  for (auto it = byId_.begin(); it != byId_.end(); ++it) {
    if (drop(it)) return;
  }
}

std::vector<const ProcessRecord*> ProcessList::rowsNamed(std::string_view name) const {
  for (const ProcessRecord* record : unnamed_) {
    byName_[base::asciiLower(record->programName)].push_back(record);
  }
  unnamed_.clear();
  const auto it = byName_.find(base::asciiLower(name));
  return it == byName_.end() ? std::vector<const ProcessRecord*>() : it->second;
}

std::vector<const ProcessRecord*> ProcessList::rowsNamedAny(
    const std::vector<std::string>& names) const {
  std::vector<const ProcessRecord*> found;
  std::unordered_set<std::string> asked;
  for (const std::string& name : names) {
    if (!asked.insert(base::asciiLower(name)).second) continue;
    const std::vector<const ProcessRecord*> named = rowsNamed(name);
    found.insert(found.end(), named.begin(), named.end());
  }
  return found;
}

void ProcessList::forgetName(const ProcessRecord* record) {
  if (unnamed_.erase(record) > 0) return;
  const auto it = byName_.find(base::asciiLower(record->programName));
  if (it == byName_.end()) return;
  std::vector<const ProcessRecord*>& named = it->second;
  const auto found = std::find(named.begin(), named.end(), record);
  if (found == named.end()) return;
  *found = named.back();
  named.pop_back();
  if (named.empty()) byName_.erase(it);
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
