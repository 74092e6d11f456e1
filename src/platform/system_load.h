// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

/// How a processor (or the whole machine) spent its time since the system started, in
/// 100-nanosecond units: `idle` counts the time it had nothing to do (waiting for I/O
/// included), `total` all the time it accounted for.
struct ProcessorTimes {
  std::uint64_t idle = 0;
  std::uint64_t total = 0;
};

/// One reading of the processor counters.
struct ProcessorSample {
  bool processorObjectFound = false;  ///< the system's data lists processors at all
  bool idleCounterFound = false;      ///< ... and their idle time
  /// All processors together: between two samples its `total` grows by the elapsed time times
  /// the number of processors, the machine's capacity over that interval.
  ProcessorTimes machine;
  std::vector<ProcessorTimes> processors;  ///< one per processor, in the system's order
};

/// Physical memory, in bytes (64-bit: machines and processes exceed 4 GiB).
struct MemoryStatus {
  std::uint64_t totalPhysical = 0;
  std::uint64_t availablePhysical = 0;
};

/// The machine's processor counters and memory status.
///
/// Thread: any thread; the sampler of the refresh pass calls it from the worker, the status bar
/// from the user-interface thread.
///
/// Failure: `sampleProcessors` reports missing data through the two flags (it never throws);
/// `memoryStatus` gives `std::nullopt` when the system does not say.
class SystemLoadSource {
 public:
  virtual ~SystemLoadSource() = default;
  virtual ProcessorSample sampleProcessors() = 0;
  virtual std::optional<MemoryStatus> memoryStatus() = 0;
};

}  // namespace platform
