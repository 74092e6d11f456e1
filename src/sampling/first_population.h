// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/process_source.h"
#include "sampling/pass_report.h"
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
/// The rows show the processes' first sample from the first hand-over on: their memory and
/// processor time (CPU Time), as a pass would. No share is measured, but the baselines of the
/// first pass are taken: the machine's counters
/// (`SystemCpuSampler::sample`, when the snapshot was taken) and each row's processor time
/// (`lastCpuTime`, from the snapshot's times), so that the first pass gives the shares of its
/// interval, not since the system or the processes started.
/// `stop` is looked at before each process of each phase; what a stopped phase did not reach
/// keeps what the earlier phase gave it. Errors never escape: they are in the returned report
/// with their step (the snapshot walk, an entry's gathering or completion, the machine's
/// baseline as the share step); an error of the walk or of an entry ends the population after
/// the rows gathered so far were handed over, and the next pass makes the rest.
PassReport runFirstPopulation(SamplingServices& services, const std::atomic<bool>& stop);

}  // namespace sampling
