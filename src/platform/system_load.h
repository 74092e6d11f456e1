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

/// The swap space (Windows: the page file beyond physical memory), in bytes.
struct SwapStatus {
  std::uint64_t total = 0;
  std::uint64_t free = 0;
};

/// Bytes moved since the system started, in both directions: for the disks `in` is read and
/// `out` written; for the network `in` is received and `out` sent. Counters only grow while
/// the system runs (a device that goes away takes its part with it).
struct TransferCounters {
  std::uint64_t in = 0;
  std::uint64_t out = 0;
};

/// The machine's processor counters and memory status.
///
/// Thread: any thread; the sampler of the refresh pass calls it from the worker, the status bar
/// from the user-interface thread.
///
/// Failure: `sampleProcessors` reports missing data through the two flags (it never throws);
/// `memoryStatus`, `swapStatus`, `diskTransfers` and `networkTransfers` give `std::nullopt` when
/// the system does not say. The last three are read only by the performance history, while it
/// is shown.
class SystemLoadSource {
 public:
  virtual ~SystemLoadSource() = default;
  virtual ProcessorSample sampleProcessors() = 0;
  virtual std::optional<MemoryStatus> memoryStatus() = 0;
  // The defaults of these three are for a system that does not say.
  virtual std::optional<SwapStatus> swapStatus() { return std::nullopt; }
  /// The machine's disks (Linux: whole physical disks, not their partitions or the devices
  /// stacked on them, so that nothing is counted twice).
  virtual std::optional<TransferCounters> diskTransfers() { return std::nullopt; }
  /// The machine's network interfaces except loopback.
  virtual std::optional<TransferCounters> networkTransfers() { return std::nullopt; }
};

}  // namespace platform
