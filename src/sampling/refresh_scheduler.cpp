// SPDX-License-Identifier: MIT
#include "sampling/refresh_scheduler.h"

#include "sampling/first_population.h"
#include "sampling/refresh_pass.h"

namespace sampling {

RefreshScheduler::RefreshScheduler(SamplingServices& services, std::function<void()> onPassEnd,
                                   std::function<void()> onFirstPopulationEnd)
    : services_(services),
      onPassEnd_(std::move(onPassEnd)),
      onFirstPopulationEnd_(std::move(onFirstPopulationEnd)) {}

RefreshScheduler::~RefreshScheduler() { stopAndWait(); }

std::function<void()> RefreshScheduler::EndHandler(std::function<void()> then) {
  return [this, then = std::move(then)] {
    if (then) then();
    ended_ = std::move(running_);
  };
}

void RefreshScheduler::startFirstPopulation() {
  if (running_) return;
  ended_.reset();
  running_ = std::make_unique<WorkerThread>(
      services_.dispatcher,
      [this](const std::atomic<bool>& stop) { runFirstPopulation(services_, stop); },
      EndHandler(onFirstPopulationEnd_));
}

void RefreshScheduler::refreshTick() {
  ended_.reset();
  ++tickCounter_;
  if (tickCounter_ > 3) {
    if (running_) {
      running_->requestStop();
      waitForRunning();
    }
    tickCounter_ = 0;
  }
  if (running_) return;
  tickCounter_ = 0;
  running_ = std::make_unique<WorkerThread>(
      services_.dispatcher,
      [this](const std::atomic<bool>& stop) {
        RefreshPass pass(services_);
        pass.run(stop);
      },
      EndHandler(onPassEnd_));
}

void RefreshScheduler::waitForRunning() {
  while (running_) services_.dispatcher.waitAndRunPending(100);
  ended_.reset();
}

void RefreshScheduler::stopAndWait() {
  if (running_) {
    running_->requestStop();
    waitForRunning();
  }
  ended_.reset();
}

}  // namespace sampling
