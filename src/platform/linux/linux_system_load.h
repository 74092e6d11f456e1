// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/system_load.h"

namespace platform::linuxos {

/// The processor counters and the memory status of a Linux system, read from `stat` and
/// `meminfo` of a proc file system.
///
/// The root is "/proc" in the product; tests point it at a folder of fabricated files. The
/// counters are the kernel's clock ticks since boot, converted with the clock tick rate (the
/// system's own unless one is given): idle is idle + iowait, total the sum of every column but
/// the guest ones, which the kernel already counts in user and nice. Sums and conversions stop
/// at the largest 64-bit value instead of wrapping, so idle never exceeds total.
///
/// `processorObjectFound` is false when `stat` cannot be read or has no processor line;
/// `idleCounterFound` is false when it has one but its counters cannot be read (the idle column
/// missing, a malformed line). `memoryStatus` is `std::nullopt` without `MemTotal`, or without
/// both `MemAvailable` and `MemFree`; kernels before 3.14 lack `MemAvailable`, and then the
/// available memory is MemFree + Buffers + Cached. Available memory is at most the total.
///
/// `swapStatus` comes from `SwapTotal` and `SwapFree` of `meminfo` (a machine without swap has
/// both 0). `diskTransfers` sums the sectors (512 bytes each, whatever the disk's own sector
/// size) of `diskstats` over the whole physical disks: the names under the sys root's `block`
/// folder that have a `device` entry, which leaves out partitions, device-mapper, loop, RAM and
/// md devices, whose transfers a physical disk counts already. `networkTransfers` sums the byte
/// columns of `net/dev` over every interface but `lo`. Each is `std::nullopt` when its file
/// cannot be read or holds no line it can use.
///
/// Thread: any thread; nothing changes after construction.
class LinuxSystemLoad final : public SystemLoadSource {
 public:
  explicit LinuxSystemLoad(std::string procRoot = "/proc");
  LinuxSystemLoad(std::string procRoot, std::uint64_t ticksPerSecond,
                  std::string sysRoot = "/sys");

  ProcessorSample sampleProcessors() override;
  std::optional<MemoryStatus> memoryStatus() override;
  std::optional<SwapStatus> swapStatus() override;
  std::optional<TransferCounters> diskTransfers() override;
  std::optional<TransferCounters> networkTransfers() override;

 private:
  std::string root_;
  std::uint64_t ticksPerSecond_;
  std::string sysRoot_;
};

}  // namespace platform::linuxos
