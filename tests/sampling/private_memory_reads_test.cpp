// SPDX-License-Identifier: MIT
#include "sampling/private_memory_reads.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/fake/fake_process_source.h"
#include "sampling/columns.h"
#include "sampling/proc_data.h"

namespace sampling {
namespace {

class PrivateMemoryReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::uint32_t id : {10u, 20u, 30u}) {
      platform::fake::FakeProcess process;
      process.processId = id;
      process.exeFile = "p";
      process.creationTime = 1000 + id;
      processes_.add(process);
      platform::fake::FakeInspectedProcess inside;
      inside.memory.privateBytes = id * 4096;
      processes_.fakeInspection().script(id, inside);
      ProcessRecord& record = rows_.append();
      record.processId = id;
      record.creationTime = 1000 + id;
    }
  }

  std::optional<std::uint64_t> figure(std::size_t row) {
    const auto read = rows_.read();
    return read.at(row).privateMemory;
  }

  platform::fake::FakeProcessSource processes_;
  ProcessList rows_;
  PrivateMemoryReads reads_;
  std::atomic<bool> stop_{false};
};

TEST_F(PrivateMemoryReadsTest, NothingIsReadWhileTheColumnIsHidden) {
  reads_.setVisibleRows({{10, 1010}, {20, 1020}});
  reads_.setColumnShown(kColumnMemUsage, true);  // another column
  reads_.run(rows_, processes_, stop_);
  EXPECT_EQ(processes_.fakeInspection().privateMemoryReads(10), 0u);
  EXPECT_FALSE(figure(0));
}

TEST_F(PrivateMemoryReadsTest, OnlyTheRowsOnScreenAreRead) {
  reads_.setColumnShown(kColumnPrivateMemory, true);
  reads_.setVisibleRows({{20, 1020}, {30, 1030}});
  reads_.run(rows_, processes_, stop_);
  EXPECT_EQ(processes_.fakeInspection().privateMemoryReads(10), 0u);
  EXPECT_EQ(processes_.fakeInspection().privateMemoryReads(20), 1u);
  EXPECT_FALSE(figure(0));
  EXPECT_EQ(figure(1), 20u * 4096);
  EXPECT_EQ(figure(2), 30u * 4096);
  // Scrolled away: the row keeps its figure and is not read again.
  reads_.setVisibleRows({{10, 1010}});
  reads_.run(rows_, processes_, stop_);
  EXPECT_EQ(processes_.fakeInspection().privateMemoryReads(20), 1u);
  EXPECT_EQ(figure(0), 10u * 4096);
  EXPECT_EQ(figure(1), 20u * 4096);
  // Hidden again: nothing more is read.
  reads_.setColumnShown(kColumnPrivateMemory, false);
  reads_.run(rows_, processes_, stop_);
  EXPECT_EQ(processes_.fakeInspection().privateMemoryReads(10), 1u);
}

TEST_F(PrivateMemoryReadsTest, AFigureGoesToItsProcessOnly) {
  reads_.setColumnShown(kColumnPrivateMemory, true);
  // The id passed to another process since the window told its rows: the row of the new
  // process gets nothing of the old one's reading.
  reads_.setVisibleRows({{20, 999}});
  reads_.run(rows_, processes_, stop_);
  EXPECT_FALSE(figure(1));
  // A process that is gone reads as unknown.
  processes_.exit(30);
  reads_.setVisibleRows({{30, 1030}});
  reads_.run(rows_, processes_, stop_);
  EXPECT_FALSE(figure(2));
}

TEST_F(PrivateMemoryReadsTest, TheListingReadsEveryRow) {
  reads_.wantAll();
  reads_.run(rows_, processes_, stop_);
  EXPECT_EQ(figure(0), 10u * 4096);
  EXPECT_EQ(figure(1), 20u * 4096);
  EXPECT_EQ(figure(2), 30u * 4096);
}

}  // namespace
}  // namespace sampling
