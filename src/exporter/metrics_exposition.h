// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exporter {

/// Process times and counters are kept as whole numbers: 100-nanosecond units for times, bytes
/// for input and output. A sum of whole numbers only grows where each part does, which a sum of
/// rounded seconds does not.
inline constexpr std::uint64_t kTicksPerSecond = 10'000'000;

/// One live process as the exporter sees it after a refresh pass.
struct ProcessSample {
  std::uint32_t processId = 0;
  std::uint64_t creationTime = 0;  ///< with the id, the process's identity
  std::string exePath;             ///< the series key; the file name when the path is unknown
  std::string name;                ///< the executable's name as the list shows it
  std::uint64_t userTicks = 0;     ///< user time since the process started, 100 ns units
  std::uint64_t kernelTicks = 0;   ///< kernel (system) time since the process started
  std::uint64_t residentBytes = 0;
  std::uint32_t threads = 0;
  std::int32_t rating = -1;  ///< 0 to 100, -1 not rated
  /// The integrity findings, bits in the order of `kIntegrityFindingLabels` (0 for none).
  std::uint32_t integrity = 0;
  /// Bytes the process made the storage read and write; nothing when they cannot be read.
  std::optional<std::uint64_t> readBytes;
  std::optional<std::uint64_t> writtenBytes;
  double startSeconds = 0;  ///< start time in seconds since 1970 (0 when unknown)
};

/// The `finding` label of each integrity finding, by bit: bit 0 deleted, 1 unusual place,
/// 2 impostor, 3 modified, 4 unreadable root (the bits of the sampling core's findings).
inline constexpr const char* kIntegrityFindingLabels[] = {"deleted", "unusual_place", "impostor",
                                                          "modified", "unreadable_root"};

/// The counters of one executable: what its live processes have used plus what those that
/// ended used, so that each only grows while the series exists.
struct GroupCounters {
  std::uint64_t userTicks = 0;
  std::uint64_t kernelTicks = 0;
  std::uint64_t readBytes = 0;
  std::uint64_t writtenBytes = 0;
};

/// The figures of one executable: every live process that runs it, summed.
struct ExecutableMetrics {
  std::string exePath;
  std::string name;
  std::uint32_t processes = 0;
  GroupCounters counters;
  std::uint64_t residentBytes = 0;
  std::uint32_t threads = 0;
  std::int32_t rating = -1;     ///< the highest of its processes; -1 none is rated
  std::uint32_t integrity = 0;  ///< every finding of any of its processes
  double startSeconds = 0;      ///< the earliest start among its processes
};

/// The machine's figures of the same pass, and the exporter's own.
struct MachineMetrics {
  double processorLoadRatio = 0;  ///< 0 to 1
  std::uint64_t memoryUsedBytes = 0;
  std::uint64_t memoryTotalBytes = 0;
  /// Processes per state label ("running", "sleeping", ...), every state listed.
  std::vector<std::pair<std::string, std::uint64_t>> processesByState;
  double refreshPassSeconds = 0;
  double lastRefreshSeconds = 0;  ///< when the last pass ended, seconds since 1970
  /// The failures of the refresh passes since the start, per step of a pass (its identifier,
  /// such as "snapshot_walk", and the count), every step listed.
  std::vector<std::pair<std::string, std::uint64_t>> refreshFailures;
  std::string version;  ///< of the build, for `tasksmanager_build_info`
};

/// The exporter's own process, in the names every Prometheus client library uses.
struct OwnProcessMetrics {
  std::uint64_t cpuTicks = 0;
  std::uint64_t residentBytes = 0;
  std::uint64_t virtualBytes = 0;
  double startSeconds = 0;
  std::uint64_t openFiles = 0;
  std::uint64_t maxFiles = 0;
  std::uint32_t threads = 0;
  bool known = false;  ///< false when its own row was not found
};

/// Folds the processes of each pass into one entry per executable path, with counters that never
/// go back: a process that ended leaves what it used in its executable's counters, and a member
/// whose own figures went back (the folded row of the kernel's threads, when one of them ended)
/// leaves the difference there too. An executable whose processes have all ended leaves the
/// output (the number of series stays the number of executables running now), but its counters
/// are kept for `retention`, so that a program that comes back within it counts on.
///
/// Thread: one at a time (the exporter calls it from its sampling thread).
class ExecutableLedger {
 public:
  explicit ExecutableLedger(std::chrono::seconds retention = std::chrono::hours(1))
      : retention_(retention) {}

  /// Takes the processes of a pass seen at `now`; returns the executables, ordered by path.
  std::vector<ExecutableMetrics> update(
      const std::vector<ProcessSample>& processes,
      std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

  /// The executables kept (running or within their retention).
  std::size_t keptExecutables() const { return entries_.size(); }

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
    GroupCounters ended;  ///< of its processes that have ended, and of members that went back
    std::map<Identity, GroupCounters> live;
    std::chrono::steady_clock::time_point lastSeen;
  };
  std::chrono::seconds retention_;
  std::map<std::string, Entry> entries_;
};

/// A label value as the text exposition format writes it: backslash, double quote and line feed
/// escaped, bytes that are not UTF-8 replaced by U+FFFD, so that no name can end the value, break
/// the line or make a scraper reject the page, and each bidirectional-control character written
/// as a visible marker ("‹U+202E›"), as the window shows it, so that a dashboard shows the name as
/// it really is.
std::string escapeLabelValue(std::string_view value);

/// Seconds of a count of 100-nanosecond units, written exactly (no binary rounding on the way).
std::string secondsText(std::uint64_t ticks);

/// The page `GET /metrics` serves, in the Prometheus text exposition format 0.0.4. `endedByName`
/// holds the counts of the block enforcement, every blocked name with one, or nothing when the
/// enforcement is off.
std::string metricsExposition(const std::vector<ExecutableMetrics>& executables,
                              const MachineMetrics& machine, const OwnProcessMetrics& own,
                              const std::map<std::string, std::uint64_t>* endedByName);

}  // namespace exporter
