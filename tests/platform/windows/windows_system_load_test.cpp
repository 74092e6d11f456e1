// SPDX-License-Identifier: MIT
#include "platform/windows/windows_system_load.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <windows.h>

namespace {

using platform::windows::WindowsSystemLoad;

TEST(WindowsSystemLoad, CountsTheMachineAndEachProcessorWithIdleWithinTotal) {
  WindowsSystemLoad load;
  const auto first = load.sampleProcessors();
  ASSERT_TRUE(first.processorObjectFound);
  ASSERT_TRUE(first.idleCounterFound);
  // The counters move on with the system's clock tick; sampled until they have (at most a few
  // ticks), with a bound that only a machine whose counters stand still reaches.
  auto second = load.sampleProcessors();
  for (int i = 0; i < 100'000 && second.machine.total == first.machine.total; ++i) {
    Sleep(1);
    second = load.sampleProcessors();
  }

  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  EXPECT_EQ(second.processors.size(), system.dwNumberOfProcessors);
  for (const auto& sample : {first, second}) {
    EXPECT_LE(sample.machine.idle, sample.machine.total);
    for (const auto& processor : sample.processors) EXPECT_LE(processor.idle, processor.total);
  }
  EXPECT_GE(second.machine.idle, first.machine.idle);
  EXPECT_GT(second.machine.total, first.machine.total);
}

TEST(WindowsSystemLoad, GivesThePhysicalMemory) {
  WindowsSystemLoad load;
  const auto memory = load.memoryStatus();
  ASSERT_TRUE(memory);
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(memory->totalPhysical, status.ullTotalPhys);
  EXPECT_GT(memory->availablePhysical, 0u);
  EXPECT_LE(memory->availablePhysical, memory->totalPhysical);
}

// The performance history's figures: the page file beyond memory, and counters that only grow
// where the system gives them (Wine may give no disk counters; the history then says so).
TEST(WindowsSystemLoad, GivesSwapAndTransferCounters) {
  WindowsSystemLoad load;
  const auto swap = load.swapStatus();
  ASSERT_TRUE(swap);
  EXPECT_LE(swap->free, swap->total);
  for (const auto& read : {&WindowsSystemLoad::diskTransfers, &WindowsSystemLoad::networkTransfers}) {
    const auto first = (load.*read)();
    const auto second = (load.*read)();
    if (!first || !second) {
      std::printf("a transfer counter is not given here\n");
      continue;
    }
    EXPECT_GE(second->in, first->in);
    EXPECT_GE(second->out, first->out);
  }
}

}  // namespace
