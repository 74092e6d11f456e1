// SPDX-License-Identifier: MIT
#include "sampling/pass_report.h"

#include <algorithm>
#include <exception>

namespace sampling {

// Gathers the failures of a pass into one entry per step and puts them into words. `add` and
// `merge` both look the step up first, so a step never appears twice and entries stay in the order
// of first failure. `failureText` builds on `passStepName`, while `passStepKey` gives fixed
// identifiers.
std::string_view passStepKey(PassStep step) {
  switch (step) {
    case PassStep::MarkUnseen:
      return "mark_unseen";
    case PassStep::SnapshotWalk:
      return "snapshot_walk";
    case PassStep::EntryUpdate:
      return "entry_update";
    case PassStep::ShareStep:
      return "share_step";
    case PassStep::DeleteUnseen:
      return "delete_unseen";
    case PassStep::IntegrityCheck:
      return "integrity_check";
    case PassStep::WorkerStart:
      return "worker_start";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // when a new step is not handled.
  return "unknown";
}

std::string_view passStepName(PassStep step) {
  switch (step) {
    case PassStep::MarkUnseen:
      return "marking the rows unseen";
    case PassStep::SnapshotWalk:
      return "the snapshot walk";
    case PassStep::EntryUpdate:
      return "an entry's update";
    case PassStep::ShareStep:
      return "the share step";
    case PassStep::DeleteUnseen:
      return "deleting the rows not seen";
    case PassStep::IntegrityCheck:
      return "the integrity check";
    case PassStep::WorkerStart:
      return "starting the sampling worker";
  }
  return "an unknown step";
}

void PassReport::add(PassStep step, std::string message) {
  // A linear search is enough, as the list holds at most one entry per step. On a match the new
  // message is dropped and only the count grows.
  const auto same = std::find_if(failures_.begin(), failures_.end(),
                                 [step](const PassFailure& f) { return f.step == step; });
  if (same != failures_.end()) {
    ++same->count;
    return;
  }
  failures_.push_back({step, std::move(message), 1});
}

void PassReport::addCurrentException(PassStep step) { add(step, currentExceptionMessage()); }

void PassReport::merge(const PassReport& other) {
  for (const PassFailure& failure : other.failures_) {
    const auto same = std::find_if(failures_.begin(), failures_.end(),
                                   [&](const PassFailure& f) { return f.step == failure.step; });
    if (same != failures_.end()) {
      // Counts of 2 and 3 become 5, and the message already held here stays.
      same->count += failure.count;
    } else {
      failures_.push_back(failure);
    }
  }
}

std::string currentExceptionMessage() {
  try {
    // Rethrows the exception being handled to learn its type; with none in flight, `throw;` ends
    // the program through `std::terminate`.
    throw;
  } catch (const std::exception& error) {
    // The text is copied into the returned string, so it outlives the exception.
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string failureText(const PassFailure& failure) {
  std::string text(passStepName(failure.step));
  text += ": ";
  text += failure.message;
  if (failure.count > 1) text += " (" + std::to_string(failure.count) + " times)";
  return text;
}

}  // namespace sampling
