// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exporter {

/// One live process as the exporter sees it after a refresh pass.
struct ProcessSample {
  std::uint32_t processId = 0;
  std::uint64_t creationTime = 0;  ///< with the id, the process's identity
  std::string exePath;             ///< the series key; the file name when the path is unknown
  std::string name;                ///< the executable's name as the list shows it
  double cpuSeconds = 0;           ///< kernel + user time since the process started
  std::uint64_t residentBytes = 0;
  std::uint32_t threads = 0;
  std::int32_t rating = -1;  ///< 0 to 100, -1 not rated
  /// The integrity findings, bits in the order of `kIntegrityFindingLabels` (0 for none).
  std::uint32_t integrity = 0;
};

/// The `finding` label of each integrity finding, by bit: bit 0 deleted, 1 unusual place,
/// 2 impostor, 3 modified, 4 unreadable root (the bits of the sampling core's findings).
inline constexpr const char* kIntegrityFindingLabels[] = {"deleted", "unusual_place", "impostor",
                                                          "modified", "unreadable_root"};

/// The figures of one executable: every live process that runs it, summed.
struct ExecutableMetrics {
  std::string exePath;
  std::string name;
  std::uint32_t processes = 0;
  /// Processor time of the executable's processes since the exporter first saw one of them:
  /// the live ones plus those that ended meanwhile, so the series only grows while it exists.
  double cpuSeconds = 0;
  std::uint64_t residentBytes = 0;
  std::uint32_t threads = 0;
  std::int32_t rating = -1;
  std::uint32_t integrity = 0;  ///< every finding of any of its processes
};

/// The machine's figures of the same pass.
struct MachineMetrics {
  double processorLoadPercent = 0;
  std::uint64_t memoryUsedBytes = 0;
  std::uint32_t processes = 0;
  double refreshPassSeconds = 0;
  /// The failures of the refresh passes since the start, per step of a pass (its identifier,
  /// such as "snapshot_walk", and the count), every step listed.
  std::vector<std::pair<std::string, std::uint64_t>> refreshFailures;
};

/// Folds the processes of each pass into one entry per executable path. An executable whose
/// processes have all ended leaves the output with them, so the number of series stays the
/// number of executables running now.
///
/// Thread: one at a time (the exporter calls it from its sampling thread).
class ExecutableLedger {
 public:
  /// Takes the processes of a pass; returns the executables, ordered by path.
  std::vector<ExecutableMetrics> update(const std::vector<ProcessSample>& processes);

 private:
  struct Identity {
    std::uint32_t processId;
    std::uint64_t creationTime;
    bool operator<(const Identity& other) const {
      return processId != other.processId ? processId < other.processId
                                          : creationTime < other.creationTime;
    }
  };
  struct Entry {
    double endedSeconds = 0;  ///< processor time of its processes that have ended
    std::map<Identity, double> live;
  };
  std::map<std::string, Entry> entries_;
};

/// A label value as the text exposition format writes it: backslash, double quote and line feed
/// escaped, and bytes that are not UTF-8 replaced by U+FFFD, so that no name can end the value,
/// break the line or make a scraper reject the page.
std::string escapeLabelValue(std::string_view value);

/// The page `GET /metrics` serves, in the Prometheus text exposition format 0.0.4. `endedByName`
/// holds the counts of the block enforcement, or nothing when it is off.
std::string metricsExposition(const std::vector<ExecutableMetrics>& executables,
                              const MachineMetrics& machine,
                              const std::map<std::string, std::uint64_t>* endedByName);

}  // namespace exporter
