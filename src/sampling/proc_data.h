// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/process_source.h"

namespace sampling {

/// The most values a row's processor history keeps.
inline constexpr std::size_t kHistoryLength = 101;

/// The last processor shares of a row, oldest first, at most `kHistoryLength` of them, in a ring
/// inside the row: no allocation per row or per value. A value is kept in hundredths of a percent
/// from 0 to 655.35 (a graph shows far less; a value outside, or not a number, is kept as the
/// nearest end, 0 for not a number). It also counts its values other than 0, so that a reader can
/// tell a history of zeros (a graph that draws nothing, however it shifts) without reading it.
class CpuHistory {
 public:
  CpuHistory() = default;
  CpuHistory(std::initializer_list<double> values) {
    for (double value : values) push_back(value);
  }
  CpuHistory(std::size_t count, double value) {
    for (std::size_t i = 0; i < count; ++i) push_back(value);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  /// The `index`th value, 0 the oldest; `index` below `size()`.
  double operator[](std::size_t index) const {
    return values_[(start_ + index) % kHistoryLength] / kScale;
  }
  double back() const { return (*this)[size_ - 1u]; }
  /// Appends a value; a full history drops its oldest first.
  void push_back(double value) {
    if (size_ == kHistoryLength) pop_front();
    const double scaled = value * kScale;
    const std::uint16_t stored =
        scaled > 0 ? static_cast<std::uint16_t>(std::min(scaled + 0.5, 65535.0)) : 0;
    values_[(start_ + size_) % kHistoryLength] = stored;
    ++size_;
    if (stored != 0) ++nonZero_;
  }
  /// Drops the oldest value; nothing when empty.
  void pop_front() {
    if (size_ == 0) return;
    if (values_[start_] != 0) --nonZero_;
    start_ = static_cast<std::uint16_t>((start_ + 1u) % kHistoryLength);
    --size_;
  }
  /// How many of the values are not 0.
  std::size_t nonZeroCount() const { return nonZero_; }

 private:
  static constexpr double kScale = 100.0;
  std::array<std::uint16_t, kHistoryLength> values_{};
  std::uint16_t start_ = 0;
  std::uint16_t size_ = 0;
  std::uint16_t nonZero_ = 0;
};

/// The data of one row of the process list: one record per running process, owned by its row.
///
/// Rows are created and deleted on the user-interface thread only; a worker writes a record
/// either inside a synchronous hand-over or under the list's row lock (`ProcessList`).
struct ProcessRecord {
  std::string name;  ///< display name (first column)
  // What the snapshot entry tells (`copyEntry`): the parent as it was when the row was created,
  // the rest as the latest pass's snapshot gave it.
  std::uint32_t processId = 0;        ///< 0 is the System Idle Process; never changes
  std::uint32_t threadCount = 0;      ///< the number of the process's threads
  std::uint32_t parentProcessId = 0;  ///< the process that started it
  std::int32_t priorityBase = 0;      ///< 4, 6, 8, 10, 13 or 24
  std::string exePath;                ///< full path of the executable, else the bare name
  std::string exeName;                ///< file name from the snapshot; block list and title key
  std::string commandLine;            ///< arguments without the program path
  std::uint64_t memUsage = 0;         ///< working set in bytes, 64-bit so large processes fit
  /// Resident memory of this process alone, in bytes (the Private Memory column); read only
  /// while that column is shown, for the rows on screen (`PrivateMemoryReads`); empty when not
  /// read or not readable.
  std::optional<std::uint64_t> privateMemory;
  std::string startedText;            ///< local start time as text
  double lastCpuTime = 0;             ///< kernel + user time at the last pass, 100 ns units
  /// The kernel and user times of `lastCpuTime` apart, as the system counts them (100 ns units,
  /// whole numbers); 0 while not read or when the process could not be opened.
  std::uint64_t kernelTime = 0;
  std::uint64_t userTime = 0;
  /// A pass has read the processor time (`lastCpuTime`): the CPU Time cell shows it, and is
  /// blank before. The cell's text is made from the figure when it is drawn.
  bool cpuTimeKnown = false;
  double cpu = 0;              ///< share of processor time in percent, always
  /// Processor time over the pass's interval, 100 ns units: written by a pass's entry update and
  /// turned into `cpu` by its share step, so that no reader ever sees it as a share.
  double cpuDelta = 0;
  std::int32_t iconIndex = -1;  ///< icon catalogue index (0 is an icon too); -1 draws no icon
  std::string company;
  std::string description;
  /// The program the row names (see `describeProgram`): for a script that an interpreter runs
  /// the script, for a process that wine runs the Windows program, else the executable, whose
  /// `exePath` and `exeName` these then equal. Block, the comments and opinions, the rating,
  /// the web lookup, Properties and the details window act on it; the window-title list keys
  /// on `programName`. Written in the hand-over that appends the row; the name never changes
  /// afterwards (the path only where the first population completes an executable's path).
  std::string programPath;
  std::string programName;
  /// The key of the row's name in the window-title list where it is not `programName`: the
  /// application of a process of a sandboxed application (`FileVersionInfo::application`),
  /// whichever helper or interpreter runs it; empty for any other process.
  std::string nameKey;
  std::int32_t rating = 0;  ///< 0 to 100, -1 not rated
  std::string comment;
  std::optional<CpuHistory> history;  ///< last `CPU` values, oldest first
  bool seen = false;                  ///< matched by the running refresh pass
  /// As the latest snapshot listed it; `Stopped` for a suspended process.
  platform::ProcessState state = platform::ProcessState::Unknown;
  /// The real user's name (its number when it has none); read only while the User column is
  /// shown, empty otherwise.
  std::string userName;
  /// Bytes per second the process read and wrote between the last two passes; negative when
  /// not known (counters unreadable, a first reading, or the Disk I/O column hidden).
  double diskReadRate = -1;
  double diskWriteRate = -1;
  /// The counters of the last reading and the system's millisecond count when it was made.
  std::optional<platform::IoCounters> lastIo;
  std::uint64_t lastIoTick = 0;

  /// Creation time of the process (file-time units, 0 until a pass has read it). Together with
  /// `processId` it names the process for every action taken on it later, so that a recycled
  /// id never reaches an unrelated process.
  std::uint64_t creationTime = 0;

  /// What the integrity check found against the executable: a set of `IntegrityFinding` bits,
  /// 0 when nothing was found (or nothing was checked yet).
  std::uint32_t integrity = 0;
  /// Why, for a reader: one text per finding (see `integrityReason`); empty without findings.
  std::string integrityReason;
  /// The integrity check has met the row but not come to its final verdict yet (a content
  /// comparison still to be made, facts still to be read): `integrity` holds what it found so
  /// far, which is not yet the whole verdict.
  bool integrityPending = false;
};

/// The findings of the integrity check of an executable, as bits of `ProcessRecord::integrity`.
enum IntegrityFinding : std::uint32_t {
  kFindingDeleted = 1u << 0,       ///< the running file was deleted or replaced on disk
  kFindingUnusualPlace = 1u << 1,  ///< a temporary or writable folder, or an anonymous memory file
  kFindingImpostor = 1u << 2,      ///< named like a packaged or rated program, but not it
  kFindingModified = 1u << 3,      ///< a packaged file whose content no longer matches its package
  /// in a container or sandbox whose files this user may not read: no verdict could be had
  kFindingUnreadableRoot = 1u << 4,
};

}  // namespace sampling
