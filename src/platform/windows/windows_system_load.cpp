// SPDX-License-Identifier: MIT
#include "platform/windows/windows_system_load.h"

#include <windows.h>
// After <windows.h>:
#include <winternl.h>
// After windows.h: the network interfaces (iphlpapi, whose interface table needs the socket
// address types first) and the disk counters.
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <winioctl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform::windows {
namespace {

// Reads the running totals Windows keeps for processors, disks and network, and its current memory
// levels, and packs them into plain sample values. Processor times and transferred bytes are
// totals, so a load or a rate comes from the difference of two samples. The processor sample joins
// two independent queries, one for the whole machine and one per processor, with the same sum so
// that both can be read alike. Where the system refuses a query, the memory, disk and network
// methods give nullopt rather than zeros.
std::uint64_t fileTimeValue(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A negative count becomes 0, since the cast to unsigned would otherwise turn it into a huge time.
std::uint64_t counterValue(const LARGE_INTEGER& value) {
  return value.QuadPart > 0 ? static_cast<std::uint64_t>(value.QuadPart) : 0;
}

std::vector<ProcessorTimes> perProcessorTimes() {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  if (system.dwNumberOfProcessors == 0) return {};
  std::vector<SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION> counters(system.dwNumberOfProcessors);
  ULONG got = 0;
  const auto size =
      static_cast<ULONG>(counters.size() * sizeof(SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION));
  if (NtQuerySystemInformation(SystemProcessorPerformanceInformation, counters.data(), size, &got) <
      0) {
    return {};
  }
  // The call reports the bytes it wrote, so the list shrinks to the entries really filled and no
  // zeroed leftovers pass for processors.
  counters.resize(got / sizeof(SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION));
  std::vector<ProcessorTimes> processors;
  processors.reserve(counters.size());
  for (const auto& processor : counters) {
    // The kernel time holds the idle time.
    processors.push_back({counterValue(processor.IdleTime),
                          counterValue(processor.KernelTime) + counterValue(processor.UserTime)});
  }
  return processors;
}

}  // namespace

ProcessorSample WindowsSystemLoad::sampleProcessors() {
  ProcessorSample sample;
  FILETIME idle{}, kernel{}, user{};
  if (!GetSystemTimes(&idle, &kernel, &user)) return sample;
  sample.processorObjectFound = true;
  // With idle 80, kernel 90 and user 10, the machine gets idle 80 of total 100; adding idle once
  // more would give a false total of 180.
  sample.idleCounterFound = true;
  // The kernel time holds the idle time.
  sample.machine = {fileTimeValue(idle), fileTimeValue(kernel) + fileTimeValue(user)};
  sample.processors = perProcessorTimes();
  return sample;
}

std::optional<MemoryStatus> WindowsSystemLoad::memoryStatus() {
  MEMORYSTATUSEX status{};
  // The structure's size must be set before the call, which fails without it.
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return MemoryStatus{status.ullTotalPhys, status.ullAvailPhys};
}

std::optional<SwapStatus> WindowsSystemLoad::swapStatus() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  const std::uint64_t total =
      status.ullTotalPageFile > status.ullTotalPhys ? status.ullTotalPageFile - status.ullTotalPhys : 0;
  const std::uint64_t free =
      status.ullAvailPageFile > status.ullAvailPhys ? status.ullAvailPageFile - status.ullAvailPhys : 0;
  // Free commit can exceed free memory by more than the swap holds, hence the cap: with 16 GB
  // physical, a limit of 20, 19 available and 6 physical free, the difference is 13 but total and
  // free are both 4.
  return SwapStatus{total, std::min(free, total)};
}

std::optional<TransferCounters> WindowsSystemLoad::diskTransfers() {
  TransferCounters counters;
  bool found = false;
  // Drives are numbered from 0; a machine rarely has more than a few, and a gap ends nothing.
  for (int drive = 0; drive < 16; ++drive) {
    const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(drive);
    // Asking for no access rights is enough for this query and spares the user administrator
    // rights.
    const HANDLE device = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) continue;
    DISK_PERFORMANCE performance{};
    DWORD returned = 0;
    if (DeviceIoControl(device, IOCTL_DISK_PERFORMANCE, nullptr, 0, &performance,
                        sizeof performance, &returned, nullptr)) {
      // Set even when the drive has moved no bytes, so that an idle disk reports 0 and only a
      // machine without an answering drive gives nullopt.
      found = true;
      counters.in += static_cast<std::uint64_t>(performance.BytesRead.QuadPart);
      counters.out += static_cast<std::uint64_t>(performance.BytesWritten.QuadPart);
    }
    CloseHandle(device);
  }
  if (!found) return std::nullopt;
  return counters;
}

std::optional<TransferCounters> WindowsSystemLoad::networkTransfers() {
  MIB_IF_TABLE2* table = nullptr;
  if (GetIfTable2(&table) != NO_ERROR || table == nullptr) return std::nullopt;
  TransferCounters counters;
  bool found = false;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IF_ROW2& row = table->Table[i];
    // The filter and virtual layers over an adapter count its bytes again.
    if (row.Type == IF_TYPE_SOFTWARE_LOOPBACK || !row.InterfaceAndOperStatusFlags.HardwareInterface) {
      continue;
    }
    found = true;
    counters.in += row.InOctets;
    counters.out += row.OutOctets;
  }
  // The system allocated the table, so it is released here, ahead of both returns.
  FreeMibTable(table);
  if (!found) return std::nullopt;
  return counters;
}

}  // namespace platform::windows
