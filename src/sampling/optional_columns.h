// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/process_source.h"
#include "sampling/proc_data.h"

// The values of the optional columns that cost reads of their own (User, Disk I/O): which of
// them the passes read, and how a status reading becomes a row's values. The other optional
// columns come free with what a pass reads anyway (the id, the state of the snapshot entry, the
// command line read once per row).
namespace sampling {

/// The status fields (`platform::StatusField` bits) that the passes ask for: those of the
/// columns the list shows. The view sets them as columns are shown and hidden; the passes read
/// them at each entry.
///
/// Thread: any thread (an atomic).
class OptionalReads {
 public:
  /// The field that `column` needs, 0 for a column that needs none.
  static std::uint32_t fieldOfColumn(int column);

  /// Marks the reads of `column` as wanted or not.
  void setColumnShown(int column, bool shown);
  /// Every read, for a listing that prints every column.
  void wantAll();
  std::uint32_t fields() const { return fields_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint32_t> fields_{0};
};

/// The caption of a state, as the State column shows it ("Running", "Sleeping", "Stopped", ...):
/// an entry of the catalogue's list of state names; empty for `Unknown`. Any thread.
std::string stateCaption(platform::ProcessState state);

/// Whether the row is drawn greyed: its process is stopped (suspended, or held by a debugger),
/// a zombie or being removed, so it does nothing whatever its figures say.
bool isInactiveState(platform::ProcessState state);

/// The Integrity column's text of a set of `IntegrityFinding` bits: empty while nothing was
/// found.
std::string integrityText(std::uint32_t findings);

/// Stores a status reading in a row, as a pass does for the parts in `fields`: the user name
/// (its number when the user database has no name for it), the disk rates between the row's
/// previous counters and these (bytes per second, `tickMs` being the system's millisecond
/// count when they were read). A part not in `fields` is cleared, so that a column shown again
/// starts afresh rather than from a stale reading. Call with the row lock held.
void storeStatus(ProcessRecord& row, const platform::ProcessStatus& status, std::uint32_t fields,
                 std::uint64_t tickMs);

}  // namespace sampling
