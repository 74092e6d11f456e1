// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_inspection.h"
#include "platform/process_source.h"

namespace sampling {

/// One file that a process holds and that matched a search.
struct FoundFile {
  platform::ProcessIdentity process;  ///< creation time 0 when it could not be read
  std::string programName;            ///< the snapshot's executable file name
  platform::HeldFileKind kind = platform::HeldFileKind::OpenFile;
  std::string path;
};

/// How a search went.
struct SearchSummary {
  std::size_t processesSearched = 0;
  /// Processes whose files the system did not let this user see (another user's without
  /// privilege); they may hold matching files.
  std::size_t processesRefused = 0;
  std::size_t matches = 0;
  bool stopped = false;     ///< `stop` was set before every process was searched
  bool noSnapshot = false;  ///< the process list itself could not be had
};

/// Whether `path` holds `fragment` (a file name or a piece of a path), ASCII letters compared
/// without case as elsewhere in the tool. An empty fragment matches nothing.
bool heldFileMatches(std::string_view path, std::string_view fragment);

/// The word of a kind for output and the window's list of results ("open file", "mapped file",
/// "module"), not translated: `--find-open` writes it for scripts.
const char* heldFileKindKey(platform::HeldFileKind kind);

/// Searches every process of one snapshot for held files (open, mapped, loaded: see
/// `ProcessInspection::heldFiles`) that match `fragment`, in the snapshot's order. A file a
/// process holds several times in one way is found once. Matches go to `deliver` in batches
/// while the search runs: whenever `batchInterval` has passed since the last batch, and the rest
/// at the end; `deliver` runs on the calling thread. `stop` is looked at before each process.
///
/// Thread: the caller's; the search reads the system through the contracts only, so a worker may
/// run it while the window reads the same sources.
SearchSummary searchHeldFiles(
    platform::ProcessSource& processes, std::string_view fragment, const std::atomic<bool>& stop,
    const std::function<void(std::vector<FoundFile>)>& deliver,
    std::chrono::milliseconds batchInterval = std::chrono::milliseconds(100));

}  // namespace sampling
