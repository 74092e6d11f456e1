// SPDX-License-Identifier: MIT
#include "sampling/refresh_scheduler.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "sampling/refresh_pass.h"
#include "sampling_fixture.h"

namespace {

class RefreshSchedulerTest : public ::testing::Test, public testsupport::SamplingFixture {
 protected:
  void pass() {
    std::atomic<bool> stop{false};
    sampling::RefreshPass(services).run(stop);
  }
};

TEST_F(RefreshSchedulerTest, SchedulerStopsAPassAtItsFourthTick) {
  add(1, "a");
  add(2, "b");
  pass();
  int passesEnded = 0;
  sampling::RefreshScheduler scheduler(
      services, [&] { ++passesEnded; }, nullptr);
  // The worker blocks in its first hand-over: this thread serves none until the fourth tick.
  scheduler.refreshTick();
  EXPECT_TRUE(scheduler.workerRunning());
  EXPECT_EQ(scheduler.tickCounter(), 0);
  for (int tick = 1; tick <= 3; ++tick) scheduler.refreshTick();
  EXPECT_EQ(scheduler.tickCounter(), 3);
  EXPECT_EQ(passesEnded, 0);
  // The fourth tick after the start stops the pass, waits for it (serving its hand-overs) and
  // starts the next one.
  scheduler.refreshTick();
  EXPECT_EQ(passesEnded, 1);
  EXPECT_TRUE(rows.empty());  // the stopped pass visited nothing
  EXPECT_TRUE(scheduler.workerRunning());
  EXPECT_EQ(scheduler.tickCounter(), 0);
  scheduler.stopAndWait();
  EXPECT_FALSE(scheduler.workerRunning());
  EXPECT_EQ(passesEnded, 2);
}

TEST_F(RefreshSchedulerTest, SchedulerRunsFirstPopulationThenPasses) {
  add(1, "a");
  bool populated = false;
  int passesEnded = 0;
  sampling::RefreshScheduler scheduler(
      services, [&] { ++passesEnded; }, [&] { populated = true; });
  scheduler.startFirstPopulation();
  while (!populated) queue.waitAndRunPending(100);
  EXPECT_EQ(rows.size(), 1u);
  scheduler.refreshTick();
  while (passesEnded == 0) queue.waitAndRunPending(100);
  EXPECT_TRUE(row(1)->seen);
  scheduler.refreshTick();  // the previous pass ended: a new one starts at once
  EXPECT_TRUE(scheduler.workerRunning());
}

// One worker thread runs the first population and every pass after it, also a pass that
// started in the tick that stopped the one before.
TEST_F(RefreshSchedulerTest, OneWorkerThreadRunsEveryJob) {
  add(1, "a");
  std::set<std::thread::id> threads;
  processes.setHook([&](platform::fake::FakeCall call, std::uint32_t) {
    if (call == platform::fake::FakeCall::Snapshot) threads.insert(std::this_thread::get_id());
  });
  bool populated = false;
  int passesEnded = 0;
  sampling::RefreshScheduler scheduler(
      services, [&] { ++passesEnded; }, [&] { populated = true; });
  scheduler.startFirstPopulation();
  while (!populated) queue.waitAndRunPending(100);
  for (int pass = 1; pass <= 3; ++pass) {
    scheduler.refreshTick();
    while (passesEnded < pass) queue.waitAndRunPending(100);
  }
  // Blocked in its first hand-over until the fourth tick stops it and starts the next.
  for (int tick = 0; tick < 5; ++tick) scheduler.refreshTick();
  scheduler.stopAndWait();
  EXPECT_EQ(passesEnded, 5);
  EXPECT_FALSE(scheduler.workerRunning());
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

}  // namespace
