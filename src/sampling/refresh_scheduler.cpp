// SPDX-License-Identifier: MIT
#include "sampling/refresh_scheduler.h"

#include "sampling/first_population.h"
#include "sampling/refresh_pass.h"

namespace sampling {

// Runs sampling jobs on one worker and decides at each timer tick whether to start a job, let it
// go on or stop it. Both kinds of job go through `startJob`; the body fills `lastReport_` on the
// worker before the end handler reads it. A population that did not start is retried ahead of any
// pass.
RefreshScheduler::RefreshScheduler(SamplingServices& services, std::function<void()> onPassEnd,
                                   std::function<void()> onFirstPopulationEnd)
    : services_(services),
      onPassEnd_(std::move(onPassEnd)),
      onFirstPopulationEnd_(std::move(onFirstPopulationEnd)),
      worker_(services.dispatcher, &services.startThread) {}

// Job bodies capture `this`, so none may still run once the members go.
RefreshScheduler::~RefreshScheduler() { stopAndWait(); }

void RefreshScheduler::startFirstPopulation() {
  firstPopulationPending_ = !startJob(
      [this](const std::atomic<bool>& stop) { lastReport_ = runFirstPopulation(services_, stop); },
      onFirstPopulationEnd_);
}

bool RefreshScheduler::startJob(SamplingWorker::Body body, std::function<void()> onEnd) {
  try {
    return worker_.start(std::move(body), std::move(onEnd));
  } catch (const WorkerStartError&) {
    lastReport_ = PassReport();
    lastReport_.addCurrentException(PassStep::WorkerStart);
    if (onPassEnd_) onPassEnd_();
    return false;
  }
}

void RefreshScheduler::refreshTick() {
  ++tickCounter_;
  // A pass started at tick T resets the count to 0: T+1 to T+3 count 1 to 3 and leave it running,
  // T+4 counts 4 and stops it.
  if (tickCounter_ > 3) {
    if (worker_.busy()) {
      worker_.requestStop();
      waitForRunning();
    }
    tickCounter_ = 0;
  }
  if (worker_.busy()) return;
  tickCounter_ = 0;
  if (firstPopulationPending_) {
    startFirstPopulation();
    return;
  }
  // The first pass after the population ends as soon as it can: the window's list is complete
  // with it. Its integrity step, which meets every row for the first time, waits for the next.
  const bool firstPass = passesStarted_++ == 0;
  startJob(
      [this, firstPass](const std::atomic<bool>& stop) {
        RefreshPass pass(services_);
        if (firstPass) pass.leaveIntegrityToNextPass();
        lastReport_ = pass.run(stop);
      },
      onPassEnd_);
}

// The worker's hand-overs need this thread, so blocking without serving them could deadlock.
void RefreshScheduler::waitForRunning() {
  while (worker_.busy()) services_.dispatcher.waitAndRunPending(100);
}

void RefreshScheduler::stopAndWait() {
  if (worker_.busy()) {
    worker_.requestStop();
    waitForRunning();
  }
}

}  // namespace sampling
