// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_load.h"

namespace sampling {

/// How busy the machine and each of its processors were between the last two samples.
///
/// One instance lives for the run; only the refresh worker uses it, one pass at a time, so it
/// takes no lock. Each sample moves the current counters to the previous ones. The previous
/// counters of a fresh sampler are zero, and the system's counters run since boot, so the first
/// usage is the load since the system started.
class SystemCpuSampler {
 public:
  explicit SystemCpuSampler(platform::SystemLoadSource& source);

  /// Reads the counters. The first sample that finds the processors fixes their count for the
  /// run: processors beyond it are ignored, and one missing from a later sample keeps its
  /// counters. Throws `std::runtime_error` "Unable to locate the "Processor" performance object"
  /// when the system lists no processors, "Unable to locate the "% of CPU usage" performance
  /// counter" when it has no idle time for them; the counters stay as they were.
  void sample();

  /// The busy share of the whole machine between the last two samples, 1 - idle / total time,
  /// not clamped to 0..1; 0 when no time passed. Takes the first sample when none was taken, and
  /// then throws what `sample` throws.
  double usage();

  /// The machine's capacity between the last two samples: the time all processors together
  /// accounted for, in 100-nanosecond units (the interval's length times the number of
  /// processors); 0 when no time passed. A process's processor time over the same interval,
  /// divided by it, is its share of the machine. Takes the first sample when none was taken, and
  /// then throws what `sample` throws.
  double capacity();

  /// The length of the interval between the last two samples, in 100-nanosecond units: the
  /// capacity shared by the processors of the first sample; 0 when it lists none. Takes the first
  /// sample when none was taken, and then throws what `sample` throws.
  double interval();

  /// The same as `usage()` for the processor at `index` in the first sample's order. Throws
  /// `std::runtime_error` "CPU index out of bounds" when `index` is negative or not below the
  /// processor count.
  double usage(std::int32_t index);

 private:
  struct Counters {
    platform::ProcessorTimes current;
    platform::ProcessorTimes previous;

    void advance(const platform::ProcessorTimes& next);
    double busyShare() const;
  };

  void takeFirstSampleIfNone();

  platform::SystemLoadSource& source_;
  std::optional<std::size_t> processorCount_;
  Counters machine_;
  std::vector<Counters> processors_;
};

/// The process-count panel: the label of text 24061, a blank and `count`.
std::string processCountText(std::size_t count);

/// The processor-load panel: the label of text 24062, a blank and `totalCpu` (a percentage)
/// with one decimal and a percent sign, "12.5%".
std::string processorLoadText(double totalCpu, std::string_view decimalSeparator);

/// The memory panel: the label of text 24063, a blank and the physical memory in use in
/// megabytes (miB) with one decimal, "1536.0MB".
std::string memoryText(const platform::MemoryStatus& memory, std::string_view decimalSeparator);

/// What the three status-bar panels show after a refresh pass.
struct StatusBarTexts {
  std::string processCount;
  std::optional<std::string> processorLoad;  ///< none: the panel keeps its text
  std::optional<std::string> memory;         ///< none: the panel keeps its text
};

/// The panels for a list of `rowCount` rows over a machine whose load is `machineLoad` (none for an
/// empty list), and the memory status (none when the system did not say).
StatusBarTexts composeStatusBarTexts(std::size_t rowCount, std::optional<double> machineLoad,
                                     const std::optional<platform::MemoryStatus>& memory,
                                     std::string_view decimalSeparator);

}  // namespace sampling
