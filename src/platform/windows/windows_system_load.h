// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "platform/system_load.h"

namespace platform::windows {

/// The processor counters and the memory status of a Windows system.
///
/// The machine's times are `GetSystemTimes`': idle as it is, total the kernel time (which holds
/// the idle time) plus the user time. Each processor's are the same sums of the system's
/// per-processor performance information (`NtQuerySystemInformation`); when that is refused,
/// the list is empty and the machine's times still count. `processorObjectFound` and
/// `idleCounterFound` are both false when `GetSystemTimes` fails. The memory is
/// `GlobalMemoryStatusEx`' physical total and available bytes; the swap is its page file beyond
/// physical memory (commit limit less physical, available commit less available physical). The
/// disks' transfers are the sums of `IOCTL_DISK_PERFORMANCE` over the physical drives that answer
/// it (`\\.\PhysicalDrive0` on, opened without access rights), the network's those of
/// `GetIfTable2` over the hardware interfaces, loopback left out.
///
/// Thread: any thread; the object holds no state.
class WindowsSystemLoad final : public SystemLoadSource {
 public:
  ProcessorSample sampleProcessors() override;
  std::optional<MemoryStatus> memoryStatus() override;
  std::optional<SwapStatus> swapStatus() override;
  std::optional<TransferCounters> diskTransfers() override;
  std::optional<TransferCounters> networkTransfers() override;
};

}  // namespace platform::windows
