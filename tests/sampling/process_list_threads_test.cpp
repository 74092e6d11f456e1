// SPDX-License-Identifier: MIT
// The row lock behind the list's views: a view that this thread, the user-interface thread,
// holds keeps the sampling worker's writes out until it goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "sampling/process_list.h"

namespace {

using namespace std::chrono_literals;

TEST(ProcessListThreads, AWriterWaitsForTheReadViewToGo) {
  sampling::ProcessList rows;
  rows.append(7).cpu = 1;
  std::atomic<bool> written{false};
  std::thread writer;
  {
    const sampling::ProcessList::ReadView locked = rows.read();
    writer = std::thread([&] {
      rows.write().at(0).cpu = 2;
      written = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(written.load());
    EXPECT_EQ(locked.at(0).cpu, 1);
  }
  writer.join();
  EXPECT_TRUE(written.load());
  EXPECT_EQ(rows.read().at(0).cpu, 2);
}

TEST(ProcessListThreads, AMovedViewKeepsTheLock) {
  sampling::ProcessList rows;
  rows.append(7).cpu = 1;
  std::atomic<bool> written{false};
  std::thread writer;
  {
    std::optional<sampling::ProcessList::ReadView> held;
    held.emplace(rows.read());
    writer = std::thread([&] {
      rows.write().setMachineLoad(50);
      written = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(written.load());
    EXPECT_EQ(held->machineLoad(), 0);
  }
  writer.join();
  EXPECT_TRUE(written.load());
  EXPECT_EQ(rows.read().machineLoad(), 50);
}

// A reader waits in its turn while the worker writes, so it sees every write of the view.
TEST(ProcessListThreads, AReaderWaitsForTheWriteViewToGo) {
  sampling::ProcessList rows;
  rows.append(7);
  std::atomic<bool> read{false};
  double seen = 0;
  std::thread reader;
  {
    sampling::ProcessList::WriteView locked = rows.write();
    reader = std::thread([&] {
      seen = rows.read().at(0).cpu;
      read = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(read.load());
    locked.at(0).cpu = 3;
  }
  reader.join();
  EXPECT_TRUE(read.load());
  EXPECT_EQ(seen, 3);
}

}  // namespace
