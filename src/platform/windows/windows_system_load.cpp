// SPDX-License-Identifier: MIT
#include "platform/windows/windows_system_load.h"

#include <windows.h>
// After <windows.h>:
#include <winternl.h>

#include <vector>

namespace platform::windows {
namespace {

std::uint64_t fileTimeValue(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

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
  sample.idleCounterFound = true;
  // The kernel time holds the idle time.
  sample.machine = {fileTimeValue(idle), fileTimeValue(kernel) + fileTimeValue(user)};
  sample.processors = perProcessorTimes();
  return sample;
}

std::optional<MemoryStatus> WindowsSystemLoad::memoryStatus() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return MemoryStatus{status.ullTotalPhys, status.ullAvailPhys};
}

}  // namespace platform::windows
