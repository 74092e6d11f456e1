// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>

#include "platform/process_source.h"
#include "sampling/sampling_services.h"

namespace sampling {

/// Fills an empty list at once from one snapshot: one row per process with everything that can
/// be known without a previous measurement (names, path, priority, start time, version
/// information, icon, rating, command line). The walk runs on a worker; each row is filled
/// entirely on the user-interface thread, one hand-over per process, so the window stays
/// responsive in between. An error in a row ends the whole population (it propagates to the
/// caller); the rows filled so far stay.
void runFirstPopulation(SamplingServices& services, const std::atomic<bool>& stop);

/// Fills one row for `entry`; user-interface thread only.
void fillFirstRow(SamplingServices& services, const platform::ProcessEntry& entry);

}  // namespace sampling
