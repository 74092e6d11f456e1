// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sampling/pass_report.h"

namespace monitor {

/// What the passes of one monitor reported, kept for its faces: the failures of the last pass
/// (the window's status bar shows them while they last), how many failures each step had since
/// the start (the exporter's counter), and standard error, which is told each distinct failure
/// (step and message) once.
///
/// Thread: the thread that takes the reports (the window's user-interface thread, or the thread
/// that drives the headless passes); nothing else reads it meanwhile.
class RefreshFailures {
 public:
  /// At most this many distinct failures are written; one line then says that later ones are not.
  static constexpr std::size_t kMostToldFailures = 1000;

  /// `err` is where the failures are told (standard error in the tool); it must outlive this.
  explicit RefreshFailures(std::ostream& err);

  /// Takes the report of a pass (or of the first population) that just ended: writes a line
  /// "tasksmanager: refresh failed at <step>: <message>" for each failure whose step and message
  /// were not told before, adds every failure to its step's total, and keeps the report's
  /// failures as the current ones (none: the pass went through).
  void take(const sampling::PassReport& report);

  /// The failures of the last pass; empty when it went through (or none ended yet).
  const std::vector<sampling::PassFailure>& current() const { return current_; }
  /// How many failures `step` had since the start (a failed entry or process counts once).
  std::uint64_t total(sampling::PassStep step) const;

 private:
  std::ostream& err_;
  std::set<std::pair<sampling::PassStep, std::string>> told_;
  bool toldEnough_ = false;
  std::array<std::uint64_t, sampling::kPassSteps.size()> totals_{};
  std::vector<sampling::PassFailure> current_;
};

}  // namespace monitor
