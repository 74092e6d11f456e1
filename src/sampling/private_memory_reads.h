// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/process_source.h"
#include "sampling/process_list.h"

namespace sampling {

/// The Private Memory column's reads: a process's private memory costs a walk of its page tables
/// by the kernel (Linux smaps_rollup), so it is read only while the column is shown, and then
/// only for the rows the window shows (`setVisibleRows`), once per pass, at its end. A row that
/// scrolls out of sight keeps its last figure; one never read shows none. A face that prints
/// every row (`--list`) asks for all of them (`wantAll`).
///
/// Thread: `setColumnShown`, `wantAll` and `setVisibleRows` from any thread; `run` on the thread
/// of the pass, which reads without the row lock and takes it only to store the figures.
class PrivateMemoryReads {
 public:
  /// Marks the reads as wanted while `column` is the Private Memory column and shown.
  void setColumnShown(int column, bool shown);
  /// Every row, at every pass.
  void wantAll();
  bool wanted() const { return shown_.load(std::memory_order_relaxed); }
  /// The rows on screen, by identity.
  void setVisibleRows(std::vector<platform::ProcessIdentity> rows);

  /// Reads and stores the figures of the wanted rows; nothing while the column is hidden or the
  /// source has no inspection. Looks at `stop` before each read.
  void run(ProcessList& rows, platform::ProcessSource& processes, const std::atomic<bool>& stop);

 private:
  std::atomic<bool> shown_{false};
  std::atomic<bool> all_{false};
  std::mutex mutex_;
  std::vector<platform::ProcessIdentity> visible_;  // under mutex_
};

}  // namespace sampling
