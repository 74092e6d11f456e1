// SPDX-License-Identifier: MIT
#include "sampling/private_memory_reads.h"

#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/process_inspection.h"
#include "sampling/columns.h"
#include "sampling/proc_data.h"

namespace sampling {

// Reads private memory for chosen rows in three stages: copy the identities under a lock, query
// the system with no lock held, then store the figures under the write lock. The slow queries
// therefore block neither readers of the list nor `setVisibleRows`. Flags and visible rows may
// change during a run, which goes on with what it took at its start.
void PrivateMemoryReads::setColumnShown(int column, bool shown) {
  if (column == kColumnPrivateMemory) shown_.store(shown, std::memory_order_relaxed);
}

void PrivateMemoryReads::wantAll() {
  all_.store(true, std::memory_order_relaxed);
  shown_.store(true, std::memory_order_relaxed);
}

void PrivateMemoryReads::setVisibleRows(std::vector<platform::ProcessIdentity> rows) {
  const std::lock_guard lock(mutex_);
  visible_ = std::move(rows);
}

void PrivateMemoryReads::run(ProcessList& rows, platform::ProcessSource& processes,
                             const std::atomic<bool>& stop) {
  platform::ProcessInspection* inspection = processes.inspection();
  // The method `wanted()` has to be called before the local list of the same name hides it.
  if (!wanted() || inspection == nullptr) return;
  std::vector<platform::ProcessIdentity> wanted;
  if (all_.load(std::memory_order_relaxed)) {
    const auto read = rows.read();
    for (std::size_t i = 0; i < read.size(); ++i) {
      wanted.push_back({read.at(i).processId, read.at(i).creationTime});
    }
  } else {
    const std::lock_guard lock(mutex_);
    wanted = visible_;
  }
  struct Figure {
    std::uint64_t creationTime;
    std::optional<std::uint64_t> bytes;
  };
  std::unordered_map<std::uint32_t, Figure> figures;
  figures.reserve(wanted.size());
  for (const platform::ProcessIdentity& process : wanted) {
    // Stopping ends only the reading; figures already gathered are still stored below.
    if (stop.load()) break;
    if (process.processId == 0) continue;
    // An empty result is kept too, so a process that can no longer be read loses its old figure,
    // while a row without an entry here keeps its own.
    figures[process.processId] = {process.creationTime,
                                  inspection->privateMemory(process.processId)};
  }
  // Rows may have come and gone since the identities were taken: a figure goes to the row of
  // its identity, never to its place or to a process that took its id.
  auto write = rows.write();
  for (std::size_t i = 0; i < write.size(); ++i) {
    ProcessRecord& record = write.at(i);
    const auto found = figures.find(record.processId);
    // If id 40 was taken with creation time 100 and now belongs to a process created at 200, the
    // figure is discarded.
    if (found != figures.end() && found->second.creationTime == record.creationTime) {
      record.privateMemory = found->second.bytes;
    }
  }
}

}  // namespace sampling
