// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sampling/exe_info.h"
#include "sampling/pass_report.h"
#include "sampling/program_name.h"
#include "sampling/sampling_services.h"

namespace sampling {

/// One refresh pass over a fresh process snapshot: marks every row unseen, matches each entry to
/// its row (creating rows for new processes), refreshes the measured values, turns processor-
/// time deltas into shares of the machine's capacity over the interval, appends them to the
/// histories and deletes the rows of processes that ended.
///
/// Thread: `Run` runs on a worker. Rows are created and deleted only in hand-overs to the user-
/// interface thread; values are gathered by platform calls outside any lock and written under
/// the list's row lock.
class RefreshPass {
 public:
  explicit RefreshPass(SamplingServices& services);
  ~RefreshPass();

  /// The whole pass. `stop` is looked at before each snapshot entry; a stopped pass still runs
  /// the share step and deletes every row it did not visit. Errors never escape: each step that
  /// fails is in the returned report with its message (an entry's update and a process's
  /// integrity verdict counted, with the first message), and the steps after it still run.
  PassReport run(const std::atomic<bool>& stop);

  /// This pass leaves the integrity check to the next one, so that its end (and the window's
  /// first complete list after the population) comes sooner; the rows' verdicts stay pending.
  void leaveIntegrityToNextPass() { integrityLater_ = true; }

 private:
  struct Gathered;
  struct NewRow;
  /// How many new rows one hand-over makes at most, so that the rows of a pass that meets many
  /// new processes come in groups as the pass goes.
  static constexpr std::size_t kNewRowsPerHandOver = 64;

  void markAllUnseen();
  void updateEntry(const platform::ProcessEntry& entry);
  ProcessRecord* findRow(const platform::ProcessEntry& entry, std::uint64_t creationTime) const;
  const ProcessRecord* findPredecessor(const platform::ProcessEntry& entry,
                                       std::uint64_t creationTime) const;
  /// Makes the rows of the new processes gathered so far, in one hand-over, and writes what was
  /// gathered of them.
  void createRows();
  /// Writes what was gathered of an entry to its row; the caller holds the row lock.
  void storeValues(ProcessRecord& row, Gathered& values);
  /// The description of a new row's executable: the program's entry where the same file was
  /// described before, else read now (and kept).
  ExecutableDescription describeNewProcess(std::uint32_t processId, const std::string& exePath,
                                           const std::string& arguments);
  /// The rating of a new row's program, looked up once per pass and program.
  std::int32_t passRating(const std::string& programPath);
  void shareStep();
  void deleteUnseen();
  const std::string& cachedBootTimeText();

  SamplingServices& s_;
  /// The system's millisecond count when the pass began, the moment of its I/O readings.
  std::uint64_t passTick_ = 0;
  /// The number of this pass (`OptionalReads::beginPass`), for the reads spread over passes.
  std::uint64_t passNumber_ = 0;
  /// The boot time as the Started column shows it, looked up once per pass.
  std::optional<std::string> bootTimeText_;
  /// The rows this pass created for processes it had no measurement of, with their creation
  /// times: a process that started before the interval has no known share in it yet.
  std::vector<std::pair<ProcessRecord*, std::uint64_t>> unmeasured_;
  /// The new processes met since the last group of rows was made.
  std::vector<NewRow> newRows_;
  bool integrityLater_ = false;
  /// The ratings this pass looked up, by program path.
  std::unordered_map<std::string, std::int32_t> passRatings_;
};

}  // namespace sampling
