// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/process_source.h"
#include "sampling/sampling_services.h"

namespace sampling {

/// How many rows the first population's second phase completes per hand-over.
inline constexpr std::size_t kFirstPopulationBatch = 500;

/// Fills an empty list from one snapshot, in two phases, both on the worker:
/// 1. what the process itself tells (names from the snapshot and the executable, path,
///    priority, start time, command line, rating, the optional columns' reads) for every
///    process, handed over as all rows at once;
/// 2. what needs the slow lookups of the file information (version information and so the
///    display name, icon, company and description), `kFirstPopulationBatch` rows per
///    hand-over, each announced to the list's observer (`valuesChanged`) so that the window
///    draws them as they come.
/// No measurement is made: the first pass measures the rows from their processes' start.
/// `stop` is looked at before each process of each phase; what a stopped phase did not reach
/// keeps what the earlier phase gave it. An error of a lookup ends the population (it
/// propagates to the caller) after the rows gathered so far were handed over.
void runFirstPopulation(SamplingServices& services, const std::atomic<bool>& stop);

}  // namespace sampling
