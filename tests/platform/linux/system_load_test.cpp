// SPDX-License-Identifier: MIT
#include "platform/linux/linux_system_load.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using platform::MemoryStatus;
using platform::ProcessorSample;
using platform::linuxos::LinuxSystemLoad;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kGiB = 1024ULL * 1024 * 1024;

// A rate that is neither the usual 100 nor a divisor of 10^7, so that a hard-wired rate or a
// conversion that drops the remainder shows.
constexpr std::uint64_t kTicksPerSecond = 3;

ProcessorSample sampleOf(const std::optional<std::string>& stat) {
  testsupport::TempDir dir;
  if (stat) dir.write("stat", *stat);
  return LinuxSystemLoad(dir.path(), kTicksPerSecond).sampleProcessors();
}

std::optional<MemoryStatus> memoryOf(const std::optional<std::string>& meminfo) {
  testsupport::TempDir dir;
  if (meminfo) dir.write("meminfo", *meminfo);
  return LinuxSystemLoad(dir.path()).memoryStatus();
}

TEST(LinuxSystemLoad, ConvertsTicksOfMachineAndProcessors) {
  // Columns: user nice system idle iowait irq softirq steal guest guest_nice.
  const ProcessorSample sample = sampleOf(
      "cpu  6 3 3 9 3 3 3 3 3000 3000\n"
      "cpu0 3 0 0 1 0 0 0 0 0 0\n"
      "cpu2 3 3 3 8 3 3 3 3 3000 3000\n"
      "intr 123456 1 2 3\n"
      "btime 1700000000\n");
  ASSERT_TRUE(sample.processorObjectFound);
  ASSERT_TRUE(sample.idleCounterFound);
  EXPECT_EQ(sample.machine.idle, 40'000'000u);    // 12 ticks = 4 s
  EXPECT_EQ(sample.machine.total, 110'000'000u);  // 33 ticks, guest time not counted twice
  ASSERT_EQ(sample.processors.size(), 2u);        // an offline processor has no line
  EXPECT_EQ(sample.processors[0].idle, 3'333'333u);
  EXPECT_EQ(sample.processors[0].total, 13'333'333u);
  EXPECT_EQ(sample.processors[1].idle, 36'666'666u);
  EXPECT_EQ(sample.processors[1].total, 96'666'666u);
}

TEST(LinuxSystemLoad, ReportsWhatTheStatFileLacks) {
  struct Case {
    const char* what;
    std::optional<std::string> stat;
    bool objectFound;
    bool idleFound;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, false, false},
      {"empty file", "", false, false},
      {"no processor line", "intr 1 2 3\nctxt 99\nbtime 1700000000\n", false, false},
      {"no idle column", "cpu  1 2 3\n", true, false},
      {"idle not a number", "cpu  1 2 3 x 5\n", true, false},
      {"negative ticks", "cpu  1 2 3 -4 5\n", true, false},
      {"beyond 64 bits", "cpu  1 2 3 18446744073709551616 5\n", true, false},
      {"processor line cut short", "cpu  1 2 3 4 5 6 7 8 0 0\ncpu0 1 2", true, false},
      {"processor lines only", "cpu0 1 2 3 4 5 6 7 8 0 0\n", true, false},
      {"four columns of old kernels", "cpu  1 2 3 4\ncpu0 1 2 3 4\n", true, true},
      {"no final line end", "cpu  1 2 3 4 5 6 7 8 0 0", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessorSample sample = sampleOf(c.stat);
    EXPECT_EQ(sample.processorObjectFound, c.objectFound);
    EXPECT_EQ(sample.idleCounterFound, c.idleFound);
  }
}

// Counters the kernel never reaches must stop at the largest value, not wrap below idle.
TEST(LinuxSystemLoad, HugeCountersSaturate) {
  const ProcessorSample busy =
      sampleOf("cpu  18446744073709551615 18446744073709551615 0 6 0 0 0 0\n");
  ASSERT_TRUE(busy.idleCounterFound);
  EXPECT_EQ(busy.machine.total, kMax);
  EXPECT_EQ(busy.machine.idle, 20'000'000u);

  const ProcessorSample idle = sampleOf("cpu  0 0 0 18446744073709551615 18446744073709551615\n");
  ASSERT_TRUE(idle.idleCounterFound);
  EXPECT_EQ(idle.machine.idle, kMax);
  EXPECT_EQ(idle.machine.total, kMax);

  // Fits in 64 bits as ticks, not as 100-nanosecond units.
  const ProcessorSample longRun = sampleOf("cpu  0 0 0 6000000000000000000 0\n");
  EXPECT_EQ(longRun.machine.idle, kMax);
}

TEST(LinuxSystemLoad, ReadsMemoryStatus) {
  struct Case {
    const char* what;
    std::optional<std::string> meminfo;
    std::optional<MemoryStatus> expected;
  };
  const std::vector<Case> cases = {
      {"current kernel",
       "MemTotal:       67108864 kB\nMemFree:         1048576 kB\n"
       "MemAvailable:   16777216 kB\nBuffers:          1024 kB\nCached:  2048 kB\n"
       "HugePages_Total:       0\n",
       MemoryStatus{64 * kGiB, 16 * kGiB}},
      {"before MemAvailable",
       "MemTotal: 4096 kB\nMemFree: 1000 kB\nBuffers: 200 kB\nCached: 300 kB\n",
       MemoryStatus{4096 * 1024, 1500 * 1024}},
      {"only MemFree", "MemTotal: 4096 kB\nMemFree: 1000 kB\n",
       MemoryStatus{4096 * 1024, 1000 * 1024}},
      {"available above total", "MemTotal: 4096 kB\nMemAvailable: 5000 kB\n",
       MemoryStatus{4096 * 1024, 4096 * 1024}},
      {"the first of two lines", "MemTotal: 4096 kB\nMemAvailable: 1 kB\nMemTotal: 8 kB\n",
       MemoryStatus{4096 * 1024, 1024}},
      {"bytes beyond 64 bits", "MemTotal: 18446744073709551615 kB\nMemAvailable: 0 kB\n",
       MemoryStatus{kMax, 0}},
      {"no file", std::nullopt, std::nullopt},
      {"no MemTotal", "MemFree: 1000 kB\nMemAvailable: 2000 kB\n", std::nullopt},
      {"no available figure", "MemTotal: 4096 kB\nBuffers: 200 kB\n", std::nullopt},
      {"MemTotal cut short", "MemTotal:       163", std::nullopt},
      {"MemTotal not a number", "MemTotal: 12x4 kB\nMemAvailable: 1 kB\n", std::nullopt},
      {"MemTotal negative", "MemTotal: -4096 kB\nMemAvailable: 1 kB\n", std::nullopt},
      {"MemTotal beyond 64 bits", "MemTotal: 18446744073709551616 kB\nMemAvailable: 1 kB\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<MemoryStatus> status = memoryOf(c.meminfo);
    ASSERT_EQ(status.has_value(), c.expected.has_value());
    if (!status) continue;
    EXPECT_EQ(status->totalPhysical, c.expected->totalPhysical);
    EXPECT_EQ(status->availablePhysical, c.expected->availablePhysical);
  }
}

// The real kernel's counters only grow, but an idle machine may not move them in 50 ms.
TEST(LinuxSystemLoad, RealMachine) {
  LinuxSystemLoad load;
  const ProcessorSample first = load.sampleProcessors();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const ProcessorSample second = load.sampleProcessors();
  for (const ProcessorSample* sample : {&first, &second}) {
    ASSERT_TRUE(sample->processorObjectFound);
    ASSERT_TRUE(sample->idleCounterFound);
    EXPECT_FALSE(sample->processors.empty());
    EXPECT_LE(sample->machine.idle, sample->machine.total);
  }
  EXPECT_GE(second.machine.total, first.machine.total);
  EXPECT_GE(second.machine.idle, first.machine.idle);

  const std::optional<MemoryStatus> memory = load.memoryStatus();
  ASSERT_TRUE(memory);
  EXPECT_GT(memory->totalPhysical, 0u);
  EXPECT_LE(memory->availablePhysical, memory->totalPhysical);
}

}  // namespace
