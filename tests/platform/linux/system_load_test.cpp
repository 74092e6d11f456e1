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

// No text leaves the file out, while an empty text writes an empty file; the tests tell the two
// apart. The folder is read as the proc folder and is needed only until the sample has been taken.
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
  // The machine's total is 6 + 3 + 3 + 9 + 3 + 3 + 3 + 3 = 33 ticks; idle counts idle and iowait,
  // 9 + 3 = 12. The guest columns are left out because the kernel already includes them in user
  // and nice time.
  ASSERT_TRUE(sample.processorObjectFound);
  ASSERT_TRUE(sample.idleCounterFound);
  EXPECT_EQ(sample.machine.idle, 40'000'000u);    // 12 ticks = 4 s
  EXPECT_EQ(sample.machine.total, 110'000'000u);  // 33 ticks, guest time not counted twice
  ASSERT_EQ(sample.processors.size(), 2u);        // an offline processor has no line
  // At 3 ticks a second, 1 tick is 10,000,000 / 3 = 3,333,333 units, rounded down, and 4 ticks are
  // 13,333,333. Cutting to whole seconds first would give 0 and 10,000,000.
  EXPECT_EQ(sample.processors[0].idle, 3'333'333u);
  EXPECT_EQ(sample.processors[0].total, 13'333'333u);
  // Index 1 is cpu2: the vector follows the order of the lines, not the processor numbers. Its
  // idle time is 8 + 3 = 11 ticks out of 29.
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
  // The object counts as found once a processor line exists, even a spoilt one; the idle counter
  // also needs a machine line with a usable idle column. A processor line cut short withdraws it
  // too, though the machine line is whole. 18446744073709551616 is 2^64, one above the largest
  // value.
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
  // User and nice time overflow when added, so the total stops at the largest value. Idle is
  // converted on its own: 6 ticks are 2 s, or 20,000,000 units.
  const ProcessorSample busy =
      sampleOf("cpu  18446744073709551615 18446744073709551615 0 6 0 0 0 0\n");
  ASSERT_TRUE(busy.idleCounterFound);
  EXPECT_EQ(busy.machine.total, kMax);
  EXPECT_EQ(busy.machine.idle, 20'000'000u);

  // Here idle and iowait already overflow when added to each other, before any conversion.
  const ProcessorSample idle = sampleOf("cpu  0 0 0 18446744073709551615 18446744073709551615\n");
  ASSERT_TRUE(idle.idleCounterFound);
  EXPECT_EQ(idle.machine.idle, kMax);
  EXPECT_EQ(idle.machine.total, kMax);

  // Fits in 64 bits as ticks, not as 100-nanosecond units.
  const ProcessorSample longRun = sampleOf("cpu  0 0 0 6000000000000000000 0\n");
  // 6 * 10^18 ticks are 2 * 10^18 seconds, or 2 * 10^25 units, far above the 64-bit limit of about
  // 1.8 * 10^19.
  EXPECT_EQ(longRun.machine.idle, kMax);
}

TEST(LinuxSystemLoad, ReadsMemoryStatus) {
  struct Case {
    const char* what;
    std::optional<std::string> meminfo;
    std::optional<MemoryStatus> expected;
  };
  // MemAvailable is used where present, else MemFree plus Buffers and Cached, absent ones counting
  // as 0: 1000 + 200 + 300 = 1500 kB. Buffers alone do not serve. The figure is held to the total,
  // so 5000 of 4096 kB gives 4096. A size that overflows only when turned into bytes becomes the
  // largest value, but a number of kilobytes that itself exceeds 64 bits voids the status.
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
  // Built with the defaults, it reads the running machine, so only relations between the figures
  // can be checked, not fixed values.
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

namespace {

// The performance figures of fabricated files: whole physical disks only (a partition, a
// device-mapper volume over them and a loop device count nothing), every interface but loopback,
// and a file cut or garbled in the middle of a line is passed over line by line.
TEST(LinuxSystemLoad, ReadsSwapDisksAndNetworkOfTheFiles) {
  testsupport::TempDir dir;
  dir.write("proc/meminfo", "MemTotal: 100 kB\nMemAvailable: 40 kB\nSwapTotal: 8 kB\nSwapFree: 2 kB\n");
  // major minor name reads merged sectors ms writes merged sectors ...
  dir.write("proc/diskstats",
            "   8       0 sda 10 0 100 5 20 0 200 7 0 0 0\n"
            "   8       1 sda1 10 0 100 5 20 0 200 7 0 0 0\n"
            " 259       0 nvme0n1 1 0 8 1 2 0 16 1 0 0 0\n"
            " 253       0 dm-0 10 0 100 5 20 0 200 7 0 0 0\n"
            "   7       0 loop0 9 0 9999 1 0 0 0 0 0 0 0\n"
            "   8      16 sdb 1 0 x 1 2 0 16\n");
  // An entry "device" under sys/block marks a whole physical disk; the volume and the loop device
  // get only "size", and sda1 has no folder there at all. sdb counts as a disk, so it is its
  // garbled sector count that leaves it out.
  for (const char* disk : {"sda", "nvme0n1", "sdb"}) dir.write(std::string("sys/block/") + disk + "/device", "");
  for (const char* other : {"dm-0", "loop0"}) dir.write(std::string("sys/block/") + other + "/size", "1\n");
  dir.write("proc/net/dev",
            "Inter-|   Receive                            |  Transmit\n"
            " face |bytes    packets errs drop fifo frame compressed multicast|bytes packets\n"
            "    lo: 5000 10 0 0 0 0 0 0 5000 10 0 0 0 0 0 0\n"
            "  eth0: 1000 10 0 0 0 0 0 0 300 3 0 0 0 0 0 0\n"
            "wlan0:200 2 0 0 0 0 0 0 50 1 0 0 0 0 0 0\n"
            " bad0: 12 x\n");
  LinuxSystemLoad load(dir.path() + "/proc", 100, dir.path() + "/sys");
  const auto swap = load.swapStatus();
  ASSERT_TRUE(swap);
  EXPECT_EQ(swap->total, 8u * 1024);
  EXPECT_EQ(swap->free, 2u * 1024);
  const auto disk = load.diskTransfers();
  ASSERT_TRUE(disk);
  // diskstats counts sectors of 512 bytes, whatever the disk's own sector size. Read are 100 of
  // sda and 8 of nvme0n1, 108 * 512 = 55,296 bytes; written are 200 + 16, or 110,592 bytes.
  EXPECT_EQ(disk->in, (100u + 8u) * 512);
  EXPECT_EQ(disk->out, (200u + 16u) * 512);
  const auto network = load.networkTransfers();
  ASSERT_TRUE(network);
  // eth0 and wlan0 together received 1000 + 200 and sent 300 + 50 bytes. The name ends at the
  // colon, so "wlan0:200" needs no space; the 5000 of lo are not added.
  EXPECT_EQ(network->in, 1200u);
  EXPECT_EQ(network->out, 350u);
}

TEST(LinuxSystemLoad, PerformanceFiguresThatTheFilesDoNotGive) {
  // A null pointer means that the file is not written at all, an empty text that it exists without
  // lines.
  const struct {
    const char* meminfo;
    const char* diskstats;
    const char* netdev;
  } cases[] = {
      {nullptr, nullptr, nullptr},                                        // no files at all
      {"MemTotal: 1 kB\nMemFree: 1 kB\n", "", ""},                        // empty files
      {"SwapTotal: 8 kB\n", "   8 0 sda 1 2\n", "  lo: 1 1 0 0 0 0 0 0 1 1\n"},  // cut short
      {"SwapTotal: 8\nSwapFree: 1 kB\n", "garbage\n", "eth0 1000 10\n"},  // no unit, no colon
  };
  for (const auto& c : cases) {
    // Each case gets a new folder, so no file of an earlier one can supply a figure.
    testsupport::TempDir dir;
    if (c.meminfo) dir.write("proc/meminfo", c.meminfo);
    if (c.diskstats) dir.write("proc/diskstats", c.diskstats);
    if (c.netdev) dir.write("proc/net/dev", c.netdev);
    // sda is present as a physical disk in each case, so a missing disk figure is due to diskstats
    // alone.
    dir.write("sys/block/sda/device", "");
    LinuxSystemLoad load(dir.path() + "/proc", 100, dir.path() + "/sys");
    EXPECT_FALSE(load.swapStatus()) << (c.meminfo ? c.meminfo : "none");
    EXPECT_FALSE(load.diskTransfers()) << (c.diskstats ? c.diskstats : "none");
    EXPECT_FALSE(load.networkTransfers()) << (c.netdev ? c.netdev : "none");
  }
}

// The machine's own files give figures, and counters that only grow.
TEST(LinuxSystemLoad, ReadsTheMachinesPerformanceFigures) {
  LinuxSystemLoad load;
  // A machine without swap still lists both swap lines, with 0 kB, so a status is expected there
  // too.
  EXPECT_TRUE(load.swapStatus());
  const auto first = load.networkTransfers();
  const auto second = load.networkTransfers();
  // A machine may give no network figures, so growth is compared only when both readings exist.
  if (first && second) {
    EXPECT_GE(second->in, first->in);
    EXPECT_GE(second->out, first->out);
  }
}

}  // namespace
