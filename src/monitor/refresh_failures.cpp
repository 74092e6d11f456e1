// SPDX-License-Identifier: MIT
#include "monitor/refresh_failures.h"

#include <ostream>

namespace monitor {

RefreshFailures::RefreshFailures(std::ostream& err) : err_(err) {}

void RefreshFailures::take(const sampling::PassReport& report) {
  current_ = report.failures();
  for (const sampling::PassFailure& failure : current_) {
    totals_[static_cast<std::size_t>(failure.step)] += failure.count;
    if (told_.count({failure.step, failure.message}) != 0 || toldEnough_) continue;
    if (told_.size() == kMostToldFailures) {
      // A failure whose message names a process differs per process: the list of what was told
      // stays bounded however long the tool runs.
      err_ << "tasksmanager: further refresh failures are not written\n";
      toldEnough_ = true;
      continue;
    }
    told_.emplace(failure.step, failure.message);
    err_ << "tasksmanager: refresh failed at " << sampling::passStepName(failure.step) << ": "
         << failure.message << '\n';
  }
  err_.flush();
}

std::uint64_t RefreshFailures::total(sampling::PassStep step) const {
  return totals_[static_cast<std::size_t>(step)];
}

}  // namespace monitor
