// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sampling {

/// The steps of a refresh pass (and of the first population, which walks a snapshot and takes
/// its baseline the same way), as its failures name them.
enum class PassStep : std::uint8_t {
  MarkUnseen,      ///< the hand-over that marks every row unseen
  SnapshotWalk,    ///< taking the snapshot and walking it
  EntryUpdate,     ///< one entry's row: created, matched or refreshed
  ShareStep,       ///< the system's sample and the processor shares
  DeleteUnseen,    ///< the hand-over that deletes the rows not seen
  IntegrityCheck,  ///< the integrity verdict of one process, or the check as a whole
  WorkerStart      ///< starting the sampling worker's thread, before the job could begin
};

inline constexpr std::array<PassStep, 7> kPassSteps = {
    PassStep::MarkUnseen,   PassStep::SnapshotWalk,   PassStep::EntryUpdate, PassStep::ShareStep,
    PassStep::DeleteUnseen, PassStep::IntegrityCheck, PassStep::WorkerStart};

/// The step's identifier: "mark_unseen", "snapshot_walk", "entry_update", "share_step",
/// "delete_unseen", "integrity_check", "worker_start" (the exporter's label value, the timing
/// log's field).
std::string_view passStepKey(PassStep step);

/// The step in words, for a reader: "marking the rows unseen", "the snapshot walk", "an entry's
/// update", "the share step", "deleting the rows not seen", "the integrity check", "starting the
/// sampling worker".
std::string_view passStepName(PassStep step);

/// What went wrong at one step of one pass. A step that fails for several entries (or
/// processes) in a pass is one failure with a count and the first message.
struct PassFailure {
  PassStep step = PassStep::SnapshotWalk;
  std::string message;
  std::uint64_t count = 1;

  bool operator==(const PassFailure&) const = default;
};

/// The failures of one pass, in the order their steps first failed; none when it went through.
///
/// Thread: the thread of the pass that fills it; handed over whole afterwards.
class PassReport {
 public:
  /// Counts a failure of `step`: the step's first failure in this pass keeps its message, the
  /// later ones only add to its count.
  void add(PassStep step, std::string message);
  /// `add` with the message of the exception being handled; call only inside a `catch`.
  void addCurrentException(PassStep step);
  /// Adds every failure of `other` as `add` would, counts included.
  void merge(const PassReport& other);

  bool failed() const { return !failures_.empty(); }
  const std::vector<PassFailure>& failures() const { return failures_; }

 private:
  std::vector<PassFailure> failures_;
};

/// The message of the exception being handled: its `what()`, or "unknown error" for one that is
/// no `std::exception`. Call only inside a `catch`.
std::string currentExceptionMessage();

/// A failure for a reader: the step in words, ": ", the message, and for a step that failed more
/// than once in the pass the count in brackets ("an entry's update: no access (3 times)").
std::string failureText(const PassFailure& failure);

}  // namespace sampling
