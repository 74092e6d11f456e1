// SPDX-License-Identifier: MIT
#include "sampling/performance_history.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_system_load.h"

namespace {

using platform::ProcessorTimes;
using platform::TransferCounters;
using sampling::PerformanceHistory;

constexpr std::uint64_t kSecond = 10'000'000;  // file-time units

// Two processors, the first busy for `busy0` of each second, the second idle, after `seconds`.
void setProcessors(platform::fake::FakeSystemLoad& load, std::uint64_t seconds, double busy0) {
  const auto busy = static_cast<std::uint64_t>(busy0 * kSecond) * seconds;
  load.setProcessors({ProcessorTimes{seconds * kSecond - busy, seconds * kSecond},
                      ProcessorTimes{seconds * kSecond, seconds * kSecond}});
}

TEST(PerformanceHistory, SharesAndRatesBetweenReadings) {
  platform::fake::FakeSystemLoad load;
  load.setMemoryStatus(platform::MemoryStatus{1000, 250});
  load.setSwapStatus(platform::SwapStatus{100, 100});
  PerformanceHistory history(load, 3);
  setProcessors(load, 10, 0.5);
  load.setDiskTransfers(TransferCounters{1000, 0});
  load.setNetworkTransfers(TransferCounters{0, 0});
  history.sample(10);
  // The first reading only sets the counters to compare with.
  EXPECT_TRUE(history.points().empty());

  setProcessors(load, 12, 0.5);
  load.setDiskTransfers(TransferCounters{5000, 2000});
  load.setNetworkTransfers(TransferCounters{300, 100});
  history.sample(12);
  ASSERT_EQ(history.points().size(), 1u);
  const auto& point = history.points().back();
  ASSERT_TRUE(point.processor);
  EXPECT_NEAR(*point.processor, 0.25, 1e-9);  // half of one processor of two
  ASSERT_EQ(point.processors.size(), 2u);
  EXPECT_NEAR(point.processors[0], 0.5, 1e-9);
  EXPECT_NEAR(point.processors[1], 0.0, 1e-9);
  EXPECT_EQ(point.memory->availablePhysical, 250u);
  EXPECT_EQ(point.swap->free, 100u);
  EXPECT_DOUBLE_EQ(*point.diskRead, 2000.0);  // 4000 bytes in 2 s
  EXPECT_DOUBLE_EQ(*point.diskWritten, 1000.0);
  EXPECT_DOUBLE_EQ(*point.received, 150.0);
  EXPECT_DOUBLE_EQ(*point.sent, 50.0);

  // A counter that went down (an interface that went away) gives 0, never a wrapped rate; a
  // reading at the same moment adds nothing; the oldest points go past the capacity.
  load.setNetworkTransfers(TransferCounters{100, 200});
  setProcessors(load, 13, 0.5);
  history.sample(13);
  EXPECT_DOUBLE_EQ(*history.points().back().received, 0.0);
  EXPECT_DOUBLE_EQ(*history.points().back().sent, 100.0);
  history.sample(13);
  EXPECT_EQ(history.points().size(), 2u);
  for (int second = 14; second < 20; ++second) {
    setProcessors(load, static_cast<std::uint64_t>(second), 0.5);
    history.sample(second);
  }
  EXPECT_EQ(history.points().size(), 3u);

  history.clear();
  EXPECT_TRUE(history.points().empty());
  history.sample(30);
  EXPECT_TRUE(history.points().empty());
}

TEST(PerformanceHistory, WhatTheSystemDoesNotSay) {
  platform::fake::FakeSystemLoad load;  // no processors, memory, swap, disks or network
  PerformanceHistory history(load, 10);
  history.sample(1);
  history.sample(2);
  ASSERT_EQ(history.points().size(), 1u);
  const auto& point = history.points().back();
  EXPECT_FALSE(point.processor);
  EXPECT_TRUE(point.processors.empty());
  EXPECT_FALSE(point.memory);
  EXPECT_FALSE(point.swap);
  EXPECT_FALSE(point.diskRead);
  EXPECT_FALSE(point.received);
}

}  // namespace
