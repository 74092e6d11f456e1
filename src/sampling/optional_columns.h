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
  /// Every read, each at every pass, for a listing that prints every column after one pass.
  void wantAll();
  /// Whether the reads are spread over passes (see `fieldsToRead`); not after `wantAll`.
  bool spreadsReads() const { return spread_.load(std::memory_order_relaxed); }
  std::uint32_t fields() const { return fields_.load(std::memory_order_relaxed); }
  /// Counts a refresh pass that begins and returns its number (1 for the first), so that reads
  /// spread over several passes take their turns.
  std::uint64_t beginPass() { return passes_.fetch_add(1, std::memory_order_relaxed) + 1; }

 private:
  std::atomic<std::uint32_t> fields_{0};
  std::atomic<std::uint64_t> passes_{0};
  std::atomic<bool> spread_{true};
};

/// The caption of a state, as the State column shows it ("Running", "Sleeping", "Stopped", ...):
/// an entry of the catalogue's list of state names; empty for `Unknown`. Any thread.
std::string stateCaption(platform::ProcessState state);

/// Whether the row is drawn greyed: its process is stopped (suspended, or held by a debugger),
/// a zombie or being removed, so it does nothing whatever its figures say.
bool isInactiveState(platform::ProcessState state);

/// A row's real user is read again every this many passes (each pass rereads the rows whose
/// id falls on it): a process changes its user rarely and mostly as it starts, and the status
/// file that names the user is the dearest file a pass would read.
inline constexpr std::uint64_t kUserRereadPasses = 16;

/// A row's I/O counters are read every this many passes, so the Disk I/O rates span that many
/// seconds: the kernel's accounting of a process's I/O costs more than the rest of its row.
inline constexpr std::uint64_t kIoRereadPasses = 3;

/// The status fields to read for a row in pass number `pass`, of the `wanted` ones: each part
/// for a new row (`row` null) and for a row without a value of it yet; else the user once every
/// `kUserRereadPasses` passes and the counters once every `kIoRereadPasses` passes, the rows
/// taking their turns by their process id. Every wanted part when not `spread`.
std::uint32_t fieldsToRead(const ProcessRecord* row, std::uint32_t processId, std::uint32_t wanted,
                           std::uint64_t pass, bool spread = true);

/// Stores a status reading in a row, as a pass does: `read` the parts read now, `wanted` the
/// parts the list shows. The user name (its number when the user database has no name for it)
/// when read; the disk rates between the row's previous counters and these (bytes per second,
/// `tickMs` being the system's millisecond count when they were read). A part not wanted is
/// cleared, so that a column shown again starts afresh rather than from a stale reading; a
/// wanted part that was not read now stays as it was. Call with the row lock held.
void storeStatus(ProcessRecord& row, const platform::ProcessStatus& status, std::uint32_t read,
                 std::uint32_t wanted, std::uint64_t tickMs);

}  // namespace sampling
