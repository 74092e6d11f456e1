// SPDX-License-Identifier: MIT
#include "sampling/held_file_search.h"

#include <set>
#include <utility>

#include "base/text_utils.h"

namespace sampling {

// Finds which processes hold a file whose path contains a given piece of text. `searchHeldFiles`
// walks one process snapshot, asks the inspection for the files held, filters them through
// `heldFileMatches` and hands the hits to the caller's callback in timed batches, while the
// summary counts what was searched, refused and found. `heldFileKindKey` stands apart and turns a
// kind into a fixed word for output.
bool heldFileMatches(std::string_view path, std::string_view fragment) {
  if (fragment.empty() || fragment.size() > path.size()) return false;
  for (std::size_t start = 0; start + fragment.size() <= path.size(); ++start) {
    std::size_t i = 0;
    while (i < fragment.size() &&
           base::asciiLower(path[start + i]) == base::asciiLower(fragment[i])) {
      ++i;
    }
    if (i == fragment.size()) return true;
  }
  return false;
}

const char* heldFileKindKey(platform::HeldFileKind kind) {
  switch (kind) {
    case platform::HeldFileKind::OpenFile:
      return "open file";
    case platform::HeldFileKind::MappedFile:
      return "mapped file";
    case platform::HeldFileKind::Module:
      return "module";
  }
  return "open file";
}

SearchSummary searchHeldFiles(platform::ProcessSource& processes, std::string_view fragment,
                              const std::atomic<bool>& stop,
                              const std::function<void(std::vector<FoundFile>)>& deliver,
                              std::chrono::milliseconds batchInterval) {
  SearchSummary summary;
  platform::ProcessInspection* inspection = processes.inspection();
  const auto snapshot = processes.snapshot();
  if (!snapshot || inspection == nullptr) {
    summary.noSnapshot = true;
    return summary;
  }
  std::vector<FoundFile> batch;
  auto lastBatch = std::chrono::steady_clock::now();
  for (const platform::ProcessEntry& entry : *snapshot) {
    if (stop.load()) {
      summary.stopped = true;
      break;
    }
    if (entry.processId == 0) continue;
    const auto held = inspection->heldFiles(entry.processId);
    if (held.status == platform::InspectionStatus::AccessDenied) ++summary.processesRefused;
    if (held.status != platform::InspectionStatus::Done) continue;
    ++summary.processesSearched;
    // Views into `held.items`, which outlives this set. The kind is part of the key: a path both
    // opened and mapped gives two results, the same path opened twice gives one.
    std::set<std::pair<platform::HeldFileKind, std::string_view>> seen;
    std::uint64_t creationTime = entry.times ? entry.times->creation : 0;
    for (const platform::HeldFile& file : held.items) {
      if (!heldFileMatches(file.path, fragment) || !seen.emplace(file.kind, file.path).second) {
        continue;
      }
      // The process is opened only when a match needs a creation time that the snapshot did not
      // bring; an unreadable time stays 0 and is tried again at the next match.
      if (creationTime == 0) {
        if (const auto handle = processes.open(entry.processId)) {
          if (const auto times = handle->times()) creationTime = times->creation;
        }
      }
      batch.push_back({{entry.processId, creationTime}, entry.exeFile, file.kind, file.path});
      ++summary.matches;
    }
    // The clock is read between processes, so one process's matches are never split over two
    // batches.
    const auto now = std::chrono::steady_clock::now();
    if (!batch.empty() && now - lastBatch >= batchInterval) {
      deliver(std::exchange(batch, {}));
      lastBatch = now;
    }
  }
  if (!batch.empty()) deliver(std::move(batch));
  return summary;
}

}  // namespace sampling
