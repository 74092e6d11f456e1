// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sampling/proc_data.h"

namespace sampling {

/// Adjacent rows `first` to `last` (both included).
struct RowRun {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t size() const { return last - first + 1; }
};

/// Told of rows that come and go, on the user-interface thread, while the change happens (the
/// view model of the user interface is one).
class ProcessListObserver {
 public:
  virtual ~ProcessListObserver() = default;
  virtual void rowsAboutToBeInserted(std::size_t first, std::size_t last) = 0;
  virtual void rowsInserted() = 0;
  virtual void rowsAboutToBeRemoved(std::size_t first, std::size_t last) = 0;
  virtual void rowsRemoved() = 0;
  /// Many rows go together (`ProcessList::removeIf`): `runs` are the runs of adjacent rows that
  /// go, in rising order, none adjacent to the next. Answer true to hear of them run by run, from
  /// the last to the first, through `rowsAboutToBeRemoved` and `rowsRemoved`; false to hear of
  /// them as one change, which `rowsRemovedTogether` ends (all rows then went at once). Either
  /// way `rowsRemovedTogether` comes last. By default, run by run.
  virtual bool rowsAboutToBeRemovedTogether(const std::vector<RowRun>& /*runs*/) { return true; }
  virtual void rowsRemovedTogether(const std::vector<RowRun>& /*runs*/) {}
  /// Around a reorder of the rows (a sort). `newIndexOfOld[i]` is where the row that stood at
  /// index `i` stands now. Empty defaults, so that observers that only count rows need not care.
  virtual void rowsAboutToBeReordered() {}
  virtual void rowsReordered(const std::vector<std::size_t>& /*newIndexOfOld*/) {}
  /// A worker's pass begins or ends changing rows: between the two, rows come and go in many
  /// hand-overs, and an observer may gather them and pass them on together.
  virtual void batchBegan() {}
  virtual void batchEnded() {}
  /// Values of rows changed outside a pass's end (the first population completes its rows in
  /// several hand-overs): what shows them may draw them again.
  virtual void rowValuesChanged() {}
};

/// The rows of the process list, in list order, each owning its record.
///
/// Thread: rows are appended, removed and reordered on the user-interface thread only (a worker
/// asks for that through a synchronous hand-over), so that thread reads which rows there are
/// (`size`, `at` for a record's address, `indexOf`) without a lock, as a worker does between its
/// own hand-overs. The values of the records are another matter: a worker that writes them
/// outside a hand-over holds the row lock through a `write()` view, and user-interface readers
/// hold it through a `read()` view; a worker reads back what it wrote without one. The row lock
/// is not recursive: a thread that holds a view takes no other one, and no view is held across
/// a hand-over (the worker would wait for the user-interface thread, which would wait for the
/// lock). Record addresses stay valid until the row is removed.
///
/// The rows are indexed by the process id they were appended with, and the index changes with
/// the rows (under the row lock), so that a pass finds a process's row in constant time however
/// many rows there are.
class ProcessList {
 public:
  class ReadView;
  class WriteView;

  ProcessList() = default;
  ProcessList(const ProcessList&) = delete;
  ProcessList& operator=(const ProcessList&) = delete;

  /// Takes the row lock and hands the rows for reading their values; the lock is held until the
  /// view goes. What a reader shows later is copied while it holds the view.
  ReadView read() const;

  /// Takes the row lock and hands the rows for writing their values (a worker's pass, a command
  /// that marks its row); held until the view goes.
  WriteView write();

  void setObserver(ProcessListObserver* observer) { observer_ = observer; }

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  ProcessRecord& at(std::size_t index) { return *rows_.at(index); }
  const ProcessRecord& at(std::size_t index) const { return *rows_.at(index); }

  /// Appends a new row whose record has `processId` `processId`, every other number zero, every
  /// text empty, `Seen` false and no history, and returns its record. The row is indexed under
  /// `processId`; a `processId` changed afterwards is not followed (it never changes in the
  /// product).
  ProcessRecord& append(std::uint32_t processId = 0);

  /// The rows appended with `processId` and not yet removed, in the order they were appended;
  /// empty when there are none. Valid until the next append or removal: a worker reads it
  /// between its own hand-overs, which are the only changes during a pass.
  const std::vector<ProcessRecord*>& rowsWithId(std::uint32_t processId) const;

  /// Removes the row at `index` and frees its record.
  void removeAt(std::size_t index);

  /// Removes every row whose record `gone` holds for (it reads the records without the row lock:
  /// user-interface thread, no worker writing) and frees their records, telling the observer of
  /// the runs of adjacent rows that go (`rowsAboutToBeRemovedTogether`). After a large drop the
  /// list gives back the storage its containers kept for the rows that went. Returns how many
  /// rows went.
  std::size_t removeIf(const std::function<bool(const ProcessRecord&)>& gone);

  /// Removes every row.
  void clear();

  /// Marks the start and the end of a pass's row changes (see the observer); they nest.
  void beginBatch();
  void endBatch();
  bool inBatch() const { return batchDepth_ > 0; }

  /// Tells the observer that values of rows changed (`rowValuesChanged`). User-interface thread
  /// only, without the row lock.
  void announceValuesChanged() {
    if (observer_) observer_->rowValuesChanged();
  }

  /// The index of the row that owns `record`, or `size()` when none does.
  std::size_t indexOf(const ProcessRecord* record) const;

  /// Reorders the rows so that no row stands after one it is `before`; rows of which neither is
  /// before the other keep their relative order. The comparisons run under the row lock, so a
  /// worker that writes values meanwhile waits. User-interface thread only, without a view.
  void sortStable(const std::function<bool(const ProcessRecord&, const ProcessRecord&)>& before);

 private:
  void unindex(const ProcessRecord* record);
  /// Gives back what the containers keep beyond the rows after many went; under the row lock.
  void releaseStorageAfterDrop();
  void forgetName(const ProcessRecord* record);
  std::vector<const ProcessRecord*> rowsNamed(std::string_view name) const;
  std::vector<const ProcessRecord*> rowsNamedAny(const std::vector<std::string>& names) const;

  std::vector<std::unique_ptr<ProcessRecord>> rows_;
  std::unordered_map<std::uint32_t, std::vector<ProcessRecord*>> byId_;
  /// The rows by ASCII-lowercased program name, and those that came since the last lookup: a
  /// lookup completes the index, under the row lock, through a read view.
  mutable std::unordered_map<std::string, std::vector<const ProcessRecord*>> byName_;
  mutable std::unordered_set<const ProcessRecord*> unnamed_;
  double machineLoad_ = 0;
  ProcessListObserver* observer_ = nullptr;
  int batchDepth_ = 0;
  /// The most rows since the storage was last given back.
  std::size_t peakRows_ = 0;
  mutable std::mutex rowLock_;
};

/// The rows while the row lock is held, for reading the values of their records: from
/// `ProcessList::read()` until the view goes (it moves, as a `std::unique_lock` does).
class ProcessList::ReadView {
 public:
  std::size_t size() const { return list_->size(); }
  bool empty() const { return list_->empty(); }
  const ProcessRecord& at(std::size_t index) const { return list_->at(index); }

  /// The index of the row that owns `record`, or `size()` when none does.
  std::size_t indexOf(const ProcessRecord* record) const { return list_->indexOf(record); }

  /// The processor load of the whole machine in percent over the latest pass's interval (0
  /// before the first); one figure for the list, not one per row, written by the pass.
  double machineLoad() const { return list_->machineLoad_; }

  /// The rows whose program name (`programName`: the script for an interpreter's process, else
  /// the executable's file name) is `name`, ASCII letters compared without case, in no set
  /// order: an index kept with the rows, so that a lookup costs the same however many rows
  /// there are. A row joins it at the first lookup after it came (its name is written in
  /// the hand-over that appends it; it never changes afterwards) and leaves it when it goes.
  std::vector<const ProcessRecord*> rowsNamed(std::string_view name) const {
    return list_->rowsNamed(name);
  }

  /// The rows named by any of `names` (as `rowsNamed`, each name once whatever its letter case),
  /// for the block enforcement: what it costs follows the names, not the rows.
  std::vector<const ProcessRecord*> rowsNamedAny(const std::vector<std::string>& names) const {
    return list_->rowsNamedAny(names);
  }

  /// The list, for what reads it whole (the tree's entries, a lookup by process id) while this
  /// view holds the lock.
  const ProcessList& list() const { return *list_; }

 protected:
  explicit ReadView(const ProcessList& list) : list_(&list), lock_(list.rowLock_) {}

 private:
  friend class ProcessList;
  const ProcessList* list_;
  std::unique_lock<std::mutex> lock_;
};

/// The rows while the row lock is held, for writing the values of their records: from
/// `ProcessList::write()` until the view goes.
class ProcessList::WriteView : public ReadView {
 public:
  using ReadView::at;
  ProcessRecord& at(std::size_t index) { return writable_->at(index); }

  void setMachineLoad(double load) { writable_->machineLoad_ = load; }

 private:
  friend class ProcessList;
  explicit WriteView(ProcessList& list) : ReadView(list), writable_(&list) {}
  ProcessList* writable_;
};

inline ProcessList::ReadView ProcessList::read() const { return ReadView(*this); }
inline ProcessList::WriteView ProcessList::write() { return WriteView(*this); }

}  // namespace sampling
