// SPDX-License-Identifier: MIT
// The integrity check on the sampling worker while this thread, the user-interface thread,
// reads the rows under their lock as the list's painter does.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/fake/fake_integrity_source.h"
#include "sampling/refresh_scheduler.h"
#include "sampling_fixture.h"

namespace {

// Lets the scheduler's worker run the first population and three passes while this thread empties
// the hand-over queue and reads the rows' findings under the read lock. The facts given for the
// first process make it an impostor; the second has no facts set and must end without a finding.
class IntegrityThreadsTest : public ::testing::Test, public testsupport::SamplingFixture {};

TEST_F(IntegrityThreadsTest, FindingsReachTheRowsFromTheWorker) {
  platform::fake::FakeIntegritySource integrity;
  files.setIntegrity(&integrity);
  platform::ExecutableFacts facts;
  facts.inspected = true;
  facts.packagesKnown = true;
  facts.namesakePath = "/bin/bash";
  facts.namesakePackage = "bash";
  integrity.setFacts("/usr/bin/bash", facts);
  add(1, "bash");
  add(2, "sleep");
  bool populated = false;
  int passesEnded = 0;
  sampling::RefreshScheduler scheduler(
      services, [&] { ++passesEnded; }, [&] { populated = true; });
  scheduler.startFirstPopulation();
  while (!populated) queue.waitAndRunPending(100);
  // Gathers the bits of every value read meanwhile, so a wrong finding that a read met only
  // briefly still fails the last expectation.
  std::uint32_t seen = 0;
  for (int pass = 1; pass <= 3; ++pass) {
    scheduler.refreshTick();
    while (passesEnded < pass) {
      queue.waitAndRunPending(10);
      const auto locked = rows.read();
      for (std::size_t i = 0; i < rows.size(); ++i) seen |= rows.at(i).integrity;
    }
  }
  // Ends the worker first, so that no pass changes the rows under the expectations.
  scheduler.stopAndWait();
  EXPECT_EQ(row(1)->integrity, sampling::kFindingImpostor);
  EXPECT_EQ(row(2)->integrity, 0u);
  EXPECT_EQ(seen, sampling::kFindingImpostor);
}

}  // namespace
